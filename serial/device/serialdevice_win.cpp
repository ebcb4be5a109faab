// The device layer on Windows: a communications device opened exclusively for overlapped
// I/O, with one OVERLAPPED record (and its manual-reset event) each for the read, the event
// wait and the write, so the worker's bounded wait is one WaitForMultipleObjects.
//
// Some devices cannot report line events: Wine over a pseudo-terminal cannot read the modem
// lines, so WaitCommEvent fails at once (error 50) or its wait ends aborted (error 995)
// without anyone asking. The first time that happens the device stops asking for event waits
// and looks at the receive queue instead, every kLookMs inside the bounded wait: a new byte
// is the receive event, an emptied transmit queue the transmit event. Nothing is reported for
// it, and no pass spins.

#include "serial/device/serialdevice.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <mutex>
#include <vector>

namespace zora::serialdev {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
// How often the receive queue is looked at when the device gives no event waits: ten byte
// times at 9600 baud, and a quiet port costs a hundred cheap calls a second.
constexpr DWORD kLookMs = 10;

// A device without the line asked for (a pseudo-terminal under Wine, some virtual ports).
bool isMissingFeature(DWORD err) {
    return err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION;
}

// The device went away: an adapter pulled out, or the far side of a pseudo-terminal closed.
bool isGone(DWORD err) {
    switch (err) {
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BROKEN_PIPE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
        return true;
    default:
        return false;
    }
}

class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE h) : h_(h) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle(OwnedHandle&& other) noexcept : h_(other.release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = other.release();
        }
        return *this;
    }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    void reset() {
        if (*this)
            ::CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

// The device-control block's flag bits, in the layout LineSettings::flags shares with it.
std::uint32_t flagsOf(const DCB& d) {
    std::uint32_t f = 0;
    f |= d.fBinary ? 0x1u : 0u;
    f |= d.fParity ? 0x2u : 0u;
    f |= d.fOutxCtsFlow ? 0x4u : 0u;
    f |= d.fOutxDsrFlow ? 0x8u : 0u;
    f |= std::uint32_t(d.fDtrControl & 3u) << 4;
    f |= d.fDsrSensitivity ? 0x40u : 0u;
    f |= d.fTXContinueOnXoff ? 0x80u : 0u;
    f |= d.fOutX ? 0x100u : 0u;
    f |= d.fInX ? 0x200u : 0u;
    f |= d.fErrorChar ? 0x400u : 0u;
    f |= d.fNull ? 0x800u : 0u;
    f |= std::uint32_t(d.fRtsControl & 3u) << 12;
    return f;
}

void applyFlags(DCB& d, std::uint32_t f) {
    d.fBinary = (f & 0x1u) != 0;
    d.fParity = (f & 0x2u) != 0;
    d.fOutxCtsFlow = (f & 0x4u) != 0;
    d.fOutxDsrFlow = (f & 0x8u) != 0;
    d.fDtrControl = (f >> 4) & 3u;
    d.fDsrSensitivity = (f & 0x40u) != 0;
    d.fTXContinueOnXoff = (f & 0x80u) != 0;
    d.fOutX = (f & 0x100u) != 0;
    d.fInX = (f & 0x200u) != 0;
    d.fErrorChar = (f & 0x400u) != 0;
    d.fNull = (f & 0x800u) != 0;
    d.fRtsControl = (f >> 12) & 3u;
    // the worker reads the error word itself; aborting every read after a line error would
    // only turn each one into a failed read
    d.fAbortOnError = 0;
}

std::uint32_t holdFlagsOf(const COMSTAT& s) {
    std::uint32_t h = 0;
    h |= s.fCtsHold ? kHoldCts : 0u;
    h |= s.fDsrHold ? kHoldDsr : 0u;
    h |= s.fRlsdHold ? kHoldRlsd : 0u;
    h |= s.fXoffHold ? kHoldXoff : 0u;
    h |= s.fXoffSent ? kHoldXoffSent : 0u;
    h |= s.fEof ? kHoldEof : 0u;
    h |= s.fTxim ? kHoldTxim : 0u;
    return h;
}

// What a change of the line-error word means as line events.
std::uint32_t errorEvents(DWORD errors) {
    std::uint32_t ev = 0;
    if (errors & CE_BREAK)
        ev |= kEvBreak;
    if (errors & (CE_FRAME | CE_OVERRUN | CE_RXPARITY | CE_RXOVER))
        ev |= kEvErr;
    return ev;
}

class WinSerialDevice final : public SerialDevice {
public:
    WinSerialDevice(OwnedHandle device, OwnedHandle portMark, OwnedHandle readEvent, OwnedHandle eventEvent,
                    OwnedHandle writeEvent, OwnedHandle wakeEvent)
        : h_(std::move(device)), portMark_(std::move(portMark)), readEvent_(std::move(readEvent)),
          eventEvent_(std::move(eventEvent)), writeEvent_(std::move(writeEvent)),
          wakeEvent_(std::move(wakeEvent)) {
        readOv_.hEvent = readEvent_.get();
        eventOv_.hEvent = eventEvent_.get();
        writeOv_.hEvent = writeEvent_.get();
    }

    ~WinSerialDevice() override { Close(); }

    std::uint32_t Handle() const override {
        std::lock_guard lock(m_);
        // kernel handles carry 32 significant bits, also in 64-bit processes
        return h_ ? std::uint32_t(reinterpret_cast<std::uintptr_t>(h_.get())) : kAllOnes;
    }

    std::uint32_t Close() override {
        std::lock_guard lock(m_);
        if (!h_)
            return ErrorNotOpen();
        // the system writes into our records and buffers until each operation has ended
        ::CancelIoEx(h_.get(), nullptr);
        DWORD n = 0;
        if (readPending_)
            ::GetOverlappedResult(h_.get(), &readOv_, &n, TRUE);
        if (eventWait_ == EventWait::Pending)
            ::GetOverlappedResult(h_.get(), &eventOv_, &n, TRUE);
        if (writePending_)
            ::GetOverlappedResult(h_.get(), &writeOv_, &n, TRUE);
        readPending_ = false;
        writePending_ = false;
        eventWait_ = EventWait::None;
        wbuf_.clear();
        const DWORD err = ::CloseHandle(h_.release()) ? 0 : ::GetLastError();
        portMark_.reset();
        return err;
    }

    std::uint32_t SetupQueues(std::uint32_t rxSize, std::uint32_t txSize) override {
        std::lock_guard lock(m_);
        if (!h_)
            return ErrorNotOpen();
        if (!::SetupComm(h_.get(), rxSize, txSize))
            return failed(::GetLastError());
        return 0;
    }

    std::uint32_t GetLineSettings(LineSettings& s) override {
        std::lock_guard lock(m_);
        if (!h_)
            return ErrorNotOpen();
        DCB d{};
        d.DCBlength = sizeof d;
        if (!::GetCommState(h_.get(), &d))
            return failed(::GetLastError());
        s.baudRate = d.BaudRate;
        s.flags = flagsOf(d);
        s.xonLim = d.XonLim;
        s.xoffLim = d.XoffLim;
        s.byteSize = d.ByteSize;
        s.parity = d.Parity;
        s.stopBits = d.StopBits;
        s.xonChar = d.XonChar;
        s.xoffChar = d.XoffChar;
        s.errorChar = d.ErrorChar;
        s.eofChar = d.EofChar;
        s.evtChar = d.EvtChar;
        return 0;
    }

    std::uint32_t SetLineSettings(const LineSettings& s) override {
        std::lock_guard lock(m_);
        if (!h_)
            return ErrorNotOpen();
        // refused here as the driver would: Wine passes some of these on to the terminal
        if (s.baudRate == 0 || s.byteSize < 5 || s.byteSize > 8 || s.parity > 4 || s.stopBits > 2)
            return ERROR_INVALID_PARAMETER;
        DCB d{};
        d.DCBlength = sizeof d;
        if (!::GetCommState(h_.get(), &d))
            return failed(::GetLastError());
        d.BaudRate = s.baudRate;
        applyFlags(d, s.flags);
        d.XonLim = s.xonLim;
        d.XoffLim = s.xoffLim;
        d.ByteSize = s.byteSize;
        d.Parity = s.parity;
        d.StopBits = s.stopBits;
        d.XonChar = s.xonChar;
        d.XoffChar = s.xoffChar;
        d.ErrorChar = s.errorChar;
        d.EofChar = s.eofChar;
        d.EvtChar = s.evtChar;
        if (!::SetCommState(h_.get(), &d))
            return failed(::GetLastError());
        return 0;
    }

    std::uint32_t GetTimeouts(Timeouts& t) override {
        std::lock_guard lock(m_);
        if (!h_)
            return ErrorNotOpen();
        COMMTIMEOUTS c{};
        if (!::GetCommTimeouts(h_.get(), &c))
            return failed(::GetLastError());
        t.readInterval = c.ReadIntervalTimeout;
        t.readTotalMultiplier = c.ReadTotalTimeoutMultiplier;
        t.readTotalConstant = c.ReadTotalTimeoutConstant;
        t.writeTotalMultiplier = c.WriteTotalTimeoutMultiplier;
        t.writeTotalConstant = c.WriteTotalTimeoutConstant;
        return 0;
    }

    std::uint32_t SetTimeouts(const Timeouts& t) override {
        std::lock_guard lock(m_);
        if (!h_)
            return ErrorNotOpen();
        COMMTIMEOUTS c{};
        c.ReadIntervalTimeout = t.readInterval;
        c.ReadTotalTimeoutMultiplier = t.readTotalMultiplier;
        c.ReadTotalTimeoutConstant = t.readTotalConstant;
        c.WriteTotalTimeoutMultiplier = t.writeTotalMultiplier;
        c.WriteTotalTimeoutConstant = t.writeTotalConstant;
        if (!::SetCommTimeouts(h_.get(), &c))
            return failed(::GetLastError());
        return 0;
    }

    std::uint32_t SetRts(bool raised) override { return escape(raised ? SETRTS : CLRRTS); }
    std::uint32_t SetDtr(bool raised) override { return escape(raised ? SETDTR : CLRDTR); }
    std::uint32_t SetBreak(bool on) override { return escape(on ? SETBREAK : CLRBREAK); }

    std::uint32_t Purge(std::uint32_t flags) override {
        std::lock_guard lock(m_);
        if (!h_)
            return ErrorNotOpen();
        if (flags & kPurgeRxClear)
            seenInQueue_ = 0;
        if (gone_)
            return 0;
        if (!::PurgeComm(h_.get(), flags))
            return lineCallFailed(::GetLastError());
        return 0;
    }

    std::uint32_t SetEventMask(std::uint32_t mask) override {
        std::lock_guard lock(m_);
        if (!h_)
            return ErrorNotOpen();
        if (!gone_ && !::SetCommMask(h_.get(), mask)) {
            if (const std::uint32_t err = lineCallFailed(::GetLastError()))
                return err;
        }
        eventMask_ = mask;
        // Windows ends a pending wait itself; Wine may not, so it is ended here either way
        endEventWait();
        return 0;
    }

    IoResult StartEventWait(std::uint32_t& mask) override {
        std::lock_guard lock(m_);
        mask = 0;
        if (!h_)
            return {Io::Failed, 0, ErrorNotOpen()};
        if (eventWait_ != EventWait::None)
            return {Io::Pending, 0, 0};
        signalled_ = false;
        if (!looking_ && !gone_) {
            waitMask_ = 0;
            ::ResetEvent(eventEvent_.get());
            if (::WaitCommEvent(h_.get(), &waitMask_, &eventOv_)) {
                eventResult_ = waitMask_;
                mask = waitMask_;
                return {Io::Done, 0, 0};
            }
            const DWORD err = ::GetLastError();
            if (err == ERROR_IO_PENDING) {
                eventWait_ = EventWait::Pending;
                return {Io::Pending, 0, 0};
            }
            if (isGone(err)) {
                markGone(err);
            } else if (isMissingFeature(err) || err == ERROR_OPERATION_ABORTED) {
                looking_ = true;
            } else {
                return {Io::Failed, 0, err};
            }
        }
        if (const std::uint32_t hit = lookAtLine()) {
            eventResult_ = hit;
            mask = hit;
            return {Io::Done, 0, 0};
        }
        ::ResetEvent(wakeEvent_.get());
        eventWait_ = EventWait::Looking;
        return {Io::Pending, 0, 0};
    }

    void SignalEventWait() override {
        std::lock_guard lock(m_);
        endEventWait();
    }

    std::uint32_t EventWaitMask() const override {
        std::lock_guard lock(m_);
        return eventResult_;
    }

    WaitResult Wait(bool readPending, bool eventWaitPending, int timeoutMs) override {
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            HANDLE handles[2];
            DWORD count = 0;
            bool looking = false;
            {
                std::lock_guard lock(m_);
                if (!h_)
                    return {WaitEnd::Failed, ErrorNotOpen()};
                if (readPending) {
                    if (::WaitForSingleObject(readEvent_.get(), 0) == WAIT_OBJECT_0)
                        return {WaitEnd::Read, 0};
                    handles[count++] = readEvent_.get();
                }
                if (eventWaitPending) {
                    switch (eventWait_) {
                    case EventWait::None: // ended by SignalEventWait or SetEventMask
                        return {WaitEnd::Event, 0};
                    case EventWait::Pending:
                        handles[count++] = eventEvent_.get();
                        break;
                    case EventWait::Looking:
                        if (signalled_ || finishLooking(lookAtLine()))
                            return endLookingWait();
                        handles[count++] = wakeEvent_.get();
                        looking = true;
                        break;
                    }
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            DWORD ms = left > 0 ? DWORD(left) : 0;
            if (looking)
                ms = std::min(ms, kLookMs);
            const DWORD rc =
                count ? ::WaitForMultipleObjects(count, handles, FALSE, ms) : (::Sleep(ms), WAIT_TIMEOUT);
            if (rc == WAIT_FAILED)
                return {WaitEnd::Failed, ::GetLastError()};
            if (rc >= WAIT_OBJECT_0 && rc < WAIT_OBJECT_0 + count) {
                const HANDLE which = handles[rc - WAIT_OBJECT_0];
                if (which == readEvent_.get())
                    return {WaitEnd::Read, 0};
                if (which == eventEvent_.get()) {
                    const WaitResult r = finishEventWait();
                    if (r.end != WaitEnd::Timeout)
                        return r;
                }
                continue; // the wake event, or an event wait turned into looking
            }
            if (Clock::now() >= deadline)
                return {WaitEnd::Timeout, 0};
        }
    }

    std::uint32_t ModemStatus(std::uint32_t& status) override {
        std::lock_guard lock(m_);
        status = 0;
        if (!h_)
            return ErrorNotOpen();
        if (gone_ || noModem_)
            return 0;
        DWORD word = 0;
        if (!::GetCommModemStatus(h_.get(), &word)) {
            const DWORD err = ::GetLastError();
            if (isMissingFeature(err)) {
                noModem_ = true;
                return 0;
            }
            return lineCallFailed(err);
        }
        status = word;
        return 0;
    }

    std::uint32_t ReadLineStatus(LineStatus& status) override {
        std::lock_guard lock(m_);
        status = {};
        if (!h_)
            return ErrorNotOpen();
        COMSTAT s{};
        DWORD errors = 0;
        if (!gone_ && !::ClearCommError(h_.get(), &errors, &s)) {
            const DWORD err = ::GetLastError();
            if (!isGone(err))
                return err;
            markGone(err);
        }
        if (gone_) {
            // told once; what follows is a quiet line until the port is closed
            if (!goneReported_) {
                goneReported_ = true;
                return goneError_;
            }
            return 0;
        }
        status.errors = errors | keptErrors_;
        keptErrors_ = 0;
        status.holdFlags = holdFlagsOf(s);
        status.inQueue = s.cbInQue;
        status.outQueue = s.cbOutQue;
        return 0;
    }

    std::uint32_t TransmitPending(std::uint32_t& count) override {
        std::lock_guard lock(m_);
        count = 0;
        if (!h_)
            return ErrorNotOpen();
        if (gone_)
            return 0;
        COMSTAT s{};
        DWORD errors = 0;
        if (!::ClearCommError(h_.get(), &errors, &s))
            return failed(::GetLastError());
        // the only way to read the count clears the error word: it is kept for the worker
        keptErrors_ |= errors;
        count = s.cbOutQue;
        // a pending write still has bytes to go even where the driver does not count them (Wine)
        if (writePending_ && count == 0)
            count = 1;
        return 0;
    }

    IoResult StartRead(char* buffer, std::uint32_t count) override {
        std::lock_guard lock(m_);
        if (!h_)
            return {Io::Failed, 0, ErrorNotOpen()};
        if (gone_)
            return {Io::Failed, 0, goneError_};
        if (readPending_)
            return {Io::Failed, 0, ERROR_BUSY};
        ::ResetEvent(readEvent_.get());
        DWORD n = 0;
        if (::ReadFile(h_.get(), buffer, count, &n, &readOv_)) {
            taken(n);
            return {Io::Done, n, 0};
        }
        const DWORD err = ::GetLastError();
        if (err == ERROR_IO_PENDING) {
            readPending_ = true;
            return {Io::Pending, 0, 0};
        }
        return {Io::Failed, 0, readFailed(err)};
    }

    IoResult ReadResult() override {
        std::lock_guard lock(m_);
        if (!h_ || !readPending_)
            return {Io::Failed, 0, ErrorAborted()};
        DWORD n = 0;
        if (::GetOverlappedResult(h_.get(), &readOv_, &n, FALSE)) {
            readPending_ = false;
            taken(n);
            return {Io::Done, n, 0};
        }
        const DWORD err = ::GetLastError();
        if (err == ERROR_IO_INCOMPLETE)
            return {Io::Pending, 0, 0};
        readPending_ = false;
        return {Io::Failed, 0, readFailed(err)};
    }

    void SignalRead() override {
        std::lock_guard lock(m_);
        if (h_ && readPending_)
            ::CancelIoEx(h_.get(), &readOv_);
    }

    IoResult StartWrite(const char* data, std::uint32_t count) override {
        std::lock_guard lock(m_);
        if (!h_)
            return {Io::Failed, 0, ErrorNotOpen()};
        if (gone_)
            return {Io::Failed, 0, goneError_};
        if (writePending_)
            return {Io::Failed, 0, ERROR_BUSY};
        wbuf_.assign(data, data + count);
        ::ResetEvent(writeEvent_.get());
        DWORD n = 0;
        if (::WriteFile(h_.get(), wbuf_.data(), count, &n, &writeOv_)) {
            txBusy_ = txBusy_ || n > 0;
            return {Io::Done, n, 0};
        }
        const DWORD err = ::GetLastError();
        if (err == ERROR_IO_PENDING) {
            writePending_ = true;
            return {Io::Pending, 0, 0};
        }
        return {Io::Failed, 0, failed(err)};
    }

    IoResult WriteResult() override {
        std::lock_guard lock(m_);
        if (!h_ || !writePending_)
            return {Io::Failed, 0, ErrorAborted()};
        DWORD n = 0;
        if (::GetOverlappedResult(h_.get(), &writeOv_, &n, FALSE)) {
            writePending_ = false;
            txBusy_ = txBusy_ || n > 0;
            return {Io::Done, n, 0};
        }
        const DWORD err = ::GetLastError();
        if (err == ERROR_IO_INCOMPLETE)
            return {Io::Pending, 0, 0};
        writePending_ = false;
        return {Io::Failed, 0, failed(err)};
    }

    std::uint32_t ResetWriteSignal() override {
        std::lock_guard lock(m_);
        if (!::ResetEvent(writeEvent_.get()))
            return ::GetLastError();
        return 0;
    }

private:
    // None: no wait; Pending: a WaitCommEvent in the system; Looking: waiting by looking at
    // the receive queue, on a device that gives no event waits.
    enum class EventWait { None, Pending, Looking };

    std::uint32_t escape(DWORD function) {
        std::lock_guard lock(m_);
        if (!h_)
            return ErrorNotOpen();
        if (gone_)
            return 0;
        if (!::EscapeCommFunction(h_.get(), function))
            return lineCallFailed(::GetLastError());
        return 0;
    }

    // Lines, breaks and purges: a missing line or a vanished device is not an error.
    std::uint32_t lineCallFailed(DWORD err) {
        if (isMissingFeature(err))
            return 0;
        if (isGone(err)) {
            markGone(err);
            return 0;
        }
        return err;
    }

    std::uint32_t failed(DWORD err) {
        if (isGone(err))
            markGone(err);
        return err;
    }

    // A failed read tells a vanished device as ReadLineStatus would: it is not told again.
    std::uint32_t readFailed(DWORD err) {
        if (isGone(err)) {
            markGone(err);
            goneReported_ = true;
        }
        return err;
    }

    void markGone(DWORD err) {
        if (gone_)
            return;
        gone_ = true;
        goneError_ = err;
    }

    void taken(DWORD n) { seenInQueue_ -= std::min<DWORD>(seenInQueue_, n); }

    void endEventWait() {
        switch (eventWait_) {
        case EventWait::None:
            return;
        case EventWait::Pending:
            signalled_ = true;
            ::CancelIoEx(h_.get(), &eventOv_);
            return;
        case EventWait::Looking:
            signalled_ = true;
            ::SetEvent(wakeEvent_.get());
            return;
        }
    }

    // The line events since the last look, for a device that gives no event waits.
    std::uint32_t lookAtLine() {
        if (gone_)
            return 0;
        COMSTAT s{};
        DWORD errors = 0;
        if (!::ClearCommError(h_.get(), &errors, &s)) {
            // a vanished device is told by ReadLineStatus; other failures wait for the next look
            if (isGone(::GetLastError()))
                markGone(::GetLastError());
            return 0;
        }
        keptErrors_ |= errors;
        std::uint32_t ev = errorEvents(errors);
        if (s.cbInQue > seenInQueue_)
            ev |= kEvRxChar;
        seenInQueue_ = s.cbInQue;
        if (txBusy_ && !writePending_ && s.cbOutQue == 0) {
            ev |= kEvTxEmpty;
            txBusy_ = false;
        }
        return ev & eventMask_;
    }

    bool finishLooking(std::uint32_t hit) {
        if (!hit)
            return false;
        eventResult_ = hit;
        return true;
    }

    WaitResult endLookingWait() {
        if (signalled_)
            eventResult_ = 0;
        signalled_ = false;
        eventWait_ = EventWait::None;
        return {WaitEnd::Event, 0};
    }

    // The WaitCommEvent's event is set: its result, or Timeout when the wait goes on by looking.
    WaitResult finishEventWait() {
        std::lock_guard lock(m_);
        if (eventWait_ != EventWait::Pending)
            return {WaitEnd::Timeout, 0};
        DWORD n = 0;
        if (::GetOverlappedResult(h_.get(), &eventOv_, &n, FALSE)) {
            eventWait_ = EventWait::None;
            eventResult_ = signalled_ ? 0 : waitMask_;
            signalled_ = false;
            return {WaitEnd::Event, 0};
        }
        const DWORD err = ::GetLastError();
        if (err == ERROR_IO_INCOMPLETE)
            return {WaitEnd::Timeout, 0};
        if (signalled_) {
            eventWait_ = EventWait::None;
            eventResult_ = 0;
            signalled_ = false;
            return {WaitEnd::Event, 0};
        }
        if (err == ERROR_OPERATION_ABORTED || isMissingFeature(err) || isGone(err)) {
            // aborted without our asking: this device gives no event waits, so look for data
            if (isGone(err))
                markGone(err);
            looking_ = true;
            ::ResetEvent(wakeEvent_.get());
            eventWait_ = EventWait::Looking;
            return {WaitEnd::Timeout, 0};
        }
        eventWait_ = EventWait::None;
        return {WaitEnd::Failed, err};
    }

    mutable std::mutex m_;
    OwnedHandle h_;
    OwnedHandle portMark_;
    OwnedHandle readEvent_;
    OwnedHandle eventEvent_;
    OwnedHandle writeEvent_;
    OwnedHandle wakeEvent_; // ends a Looking wait early
    OVERLAPPED readOv_{};
    OVERLAPPED eventOv_{};
    OVERLAPPED writeOv_{};

    bool gone_ = false;
    bool goneReported_ = false;
    DWORD goneError_ = 0;
    bool noModem_ = false;
    DWORD keptErrors_ = 0; // cleared from the device by a look, not yet handed to ReadLineStatus

    bool readPending_ = false;
    bool writePending_ = false;
    std::vector<char> wbuf_; // the system reads it until the write ends
    bool txBusy_ = false;    // written since the transmit queue was last seen empty

    std::uint32_t eventMask_ = 0;
    EventWait eventWait_ = EventWait::None;
    bool signalled_ = false; // the pending wait was ended on purpose: it ends with mask 0
    bool looking_ = false;   // the device gives no event waits
    DWORD waitMask_ = 0;     // written by the system when a WaitCommEvent ends
    std::uint32_t eventResult_ = 0;
    DWORD seenInQueue_ = 0; // receive queue at the last look
};

// The first n characters of a UTF-8 text.
std::string firstChars(const std::string& text, std::size_t n) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == n)
                return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

std::wstring wide(const std::string& utf8) {
    if (utf8.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring out(std::size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(const wchar_t* text, std::size_t length) {
    if (length == 0)
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(std::size_t(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, int(length), out.data(), n, nullptr, nullptr);
    return out;
}

constexpr char kDevicePrefix[] = "\\\\.\\";

// A named mutex per device path marks the port as ours. Windows' serial drivers refuse a
// second open themselves; Wine opens a device behind a dosdevices link as often as asked.
OwnedHandle markPort(const std::string& path, DWORD& error) {
    std::wstring name = L"Local\\zora.serialport.";
    for (const wchar_t c : wide(path))
        name += c == L'\\' ? L'_' : wchar_t(std::towupper(c));
    OwnedHandle mark(::CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!mark) {
        error = ::GetLastError();
        return {};
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        error = ERROR_ACCESS_DENIED; // what Windows answers for a port open elsewhere
        return {};
    }
    error = 0;
    return mark;
}

OwnedHandle newEvent(bool manualReset, DWORD& error) {
    OwnedHandle e(::CreateEventW(nullptr, manualReset, FALSE, nullptr));
    error = e ? 0 : ::GetLastError();
    return e;
}

} // namespace

std::string DevicePathFor(const std::string& portName) {
    const std::string name = firstChars(portName, 79);
    if (name.empty())
        return {};
    // a path in the device namespace already stands as it is
    if (name.rfind(kDevicePrefix, 0) == 0)
        return name;
    return kDevicePrefix + name;
}

std::unique_ptr<SerialDevice> OpenSerialDevice(const std::string& portName, std::uint32_t& error) {
    error = 0;
    const std::string path = DevicePathFor(portName);
    if (path.empty()) {
        error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    DWORD err = 0;
    OwnedHandle mark = markPort(path, err);
    if (!mark) {
        error = err;
        return nullptr;
    }
    OwnedHandle h(::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr));
    if (!h) {
        error = ::GetLastError();
        return nullptr;
    }
    // only communications devices are serial ports: a file or a pipe named by the port is refused
    DCB d{};
    d.DCBlength = sizeof d;
    if (!::GetCommState(h.get(), &d)) {
        error = ::GetLastError();
        return nullptr;
    }
    OwnedHandle readEvent = newEvent(true, err);
    OwnedHandle eventEvent = err ? OwnedHandle() : newEvent(true, err);
    OwnedHandle writeEvent = err ? OwnedHandle() : newEvent(true, err);
    OwnedHandle wakeEvent = err ? OwnedHandle() : newEvent(true, err);
    if (err) {
        error = err;
        return nullptr;
    }
    return std::make_unique<WinSerialDevice>(std::move(h), std::move(mark), std::move(readEvent),
                                             std::move(eventEvent), std::move(writeEvent),
                                             std::move(wakeEvent));
}

std::uint32_t ErrorNotOpen() {
    return ERROR_INVALID_HANDLE;
}
std::uint32_t ErrorAborted() {
    return ERROR_OPERATION_ABORTED;
}

std::uint32_t PlatformFamily() {
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (!::GetVersionExW(&v))
        return VER_PLATFORM_WIN32_NT;
    return v.dwPlatformId;
}

std::string ErrorText(std::uint32_t error) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = n ? utf8(text, n) : std::string();
    ::LocalFree(text);
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    if (out.empty())
        out = "error " + std::to_string(error);
    return out;
}

} // namespace zora::serialdev
