#pragma once
// An instrument that plays the breathalyzer's side of the serial line on a pseudo-terminal,
// for tests, benchmarks and the demo build. The program opens devicePath() as its port.
//
// The conversation it holds: "E" identification; the access password (sent bare) unlocks, a
// wrong one gets silence; then "D" download, "A" erase, "H" read clock, "T0"+hhmmddMMyyyy set
// clock, "U0"+4 characters user password, "M" toggle value display, "N0"+16 characters operator
// name; "Q" ends the conversation and locks again. Commands carry no terminator: a write ends
// after a short silence of the line, and the letters split a write holding several commands.
// The value of "T0", "U0" or "N0" may come in the same write or in later ones.
//
// While locked, only "E" and "Q" are commands; any other write is taken as a password attempt,
// so "D" before the password gets the same silence as a wrong password. Values that cannot be
// set (a clock that is not a valid time and date) are refused with silence too.
//
// Answers: the password, "A", "T0", "U0" and "N0" get "OK"; "M" gets "M1" (value shown) or "M0";
// "H" gets "hh:mm:ss dd/mm/yyyy"; each followed by CR LF unless lineEnds is off. "D" gets the
// total in five digits, a pause, the records and the end piece.
//
// The line: when the program closes its side, what it left unread and what was still to be
// sent are lost, as with a real port. A cut (faults.cutAfterRecords) closes the line for good:
// the program's side hangs up and the simulator stops; start another for a new line.
//
// Threading: one owning thread calls start(), stop() and the destructor. The instrument runs
// on a thread of its own between start() and stop(). state(), records(), received(), sent() and
// waitFor() may be called from any thread at any time; they copy under the simulator's lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zora::sim {

enum class Command {
    Identify,           // "E"
    Password,           // the access password, bare
    Download,           // "D"
    Erase,              // "A"
    ReadClock,          // "H"
    SetClock,           // "T0" + 12 digits
    SetUserPassword,    // "U0" + 4 characters
    ToggleValueDisplay, // "M"
    WriteOperatorName,  // "N0" + 16 characters
    EndConversation,    // "Q"
};

// Letters as the command line takes them: E P D A H T U M N Q.
std::optional<Command> commandFromLetter(char letter);

struct Faults {
    std::optional<Command> silentAt;      // that command is ignored: no effect, no answer
    std::optional<Command> garbageAt;     // that command takes effect but is answered with garbage bytes
    std::optional<int> announcedTotal;    // total announced by "D"; the memory is sent all the same
    std::optional<std::string> totalText; // sent instead of the five digits (e.g. non-digits)
    std::optional<std::size_t> cutAfterRecords; // close the line after this many records of a download
    std::optional<std::size_t> dropByteAt;      // the record stream loses its byte at this offset
    std::string extraBytes;                     // sent after an answer, after extraPause
    std::optional<Command> extraAfter;          // only after this command's answer; unset: after every answer
    std::chrono::milliseconds extraPause{600};
};

struct SimulatorConfig {
    // Identification: characters 1-7 model, 12-17 serial number, 18-22 software version,
    // 24-28 hardware version; each field padded with blanks or cut to its width.
    std::string model = "SIMULAD";
    std::string serialNumber = "000001";
    std::string softwareVersion = "V1.00";
    std::string hardwareVersion = "H1.00";
    bool lineEnds = true; // answers end with CR LF

    std::string accessPassword = "1234"; // one to four characters
    std::string userPassword = "0000";
    std::string operatorName = std::string(16, ' ');
    bool valueDisplay = true;
    std::string clock; // hhmmddMMyyyy to start from; empty: the host's local time

    // Memory: these records (29 bytes each, at most 99,999) or, when unset, generated ones.
    std::optional<std::vector<std::string>> records;
    std::uint64_t seed = 1;
    std::size_t recordCount = 40;

    // Download: total, pause, [lead-in,] records, end piece.
    std::chrono::milliseconds totalPause{500}; // lets the total arrive as a reply of its own
    bool leadIn = false;                       // 10 characters, ":" and "N" in 3rd and 4th place
    std::string endPiece = "FIM\r\n";          // the program ends the transfer on its leading "F"

    // Line: bytes per second (9600 baud 8N1 by default), 0 for as fast as the reader takes them.
    std::uint32_t bytesPerSecond = 960;
    // Chunking of the record stream: sizes used in turn, with a silence between chunks.
    std::vector<std::size_t> chunks;
    std::chrono::milliseconds chunkPause{400};
    bool chunkAnswers = false; // chunk the other answers too

    std::chrono::milliseconds writeGap{50};       // silence that ends a received write
    std::chrono::milliseconds valueTimeout{1500}; // a value that does not come by then is dropped
    std::chrono::milliseconds answerDelay{50};    // thinking time before every answer
    std::chrono::milliseconds eraseTime{1000};    // the erase answers this much later

    Faults faults;

    std::string linkPath; // when set, a symbolic link to the device made at start, removed at stop
};

struct SimulatorState {
    bool running = false;  // between start() and stop() or the cut
    bool portOpen = false; // the program has its side of the line open
    bool unlocked = false;
    bool valueDisplay = true;
    bool lineCut = false;
    std::size_t memorySize = 0;
    std::string userPassword;
    std::string operatorName;
    std::string clockSet; // the 12 digits of the last clock setting taken, empty when none
    std::string clock;    // the instrument's clock now, as "H" answers it without line end
    int downloads = 0;
    int erasures = 0;
    int wrongPasswords = 0;
    int refused = 0; // writes not understood, refused values, values that never came
    int conversationsEnded = 0;
};

using SteadyTime = std::chrono::steady_clock::time_point;

// Bytes on the line: from the program with the time they were read, or from the instrument
// with the time they were written.
struct Received {
    SteadyTime at;
    std::string bytes;
};

// Joins log entries less than gap apart into the program's writes; `at` is the first byte's time.
std::vector<Received> splitWrites(const std::vector<Received>& log,
                                  std::chrono::milliseconds gap = std::chrono::milliseconds(100));

class Simulator {
public:
    explicit Simulator(SimulatorConfig config = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the pseudo-terminal, makes the link and starts the instrument. False with error() set
    // when the configuration or the system refuses; call once.
    bool start();
    // Stops and joins the instrument, closes the line, removes the link. Safe to call again.
    void stop();

    const std::string& error() const;
    // The program's side, e.g. /dev/pts/3; empty before start().
    const std::string& devicePath() const;

    SimulatorState state() const;
    // The memory as it is now (29-byte records).
    std::vector<std::string> records() const;
    std::vector<Received> received() const;
    // What the instrument transmitted, one entry per piece it queued (an answer, a chunk of the
    // record stream), timed when the piece's last byte was written to the line.
    std::vector<Received> sent() const;
    // Waits until pred holds for the state, or the timeout; returns whether it held.
    bool waitFor(const std::function<bool(const SimulatorState&)>& pred,
                 std::chrono::milliseconds timeout) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace zora::sim
