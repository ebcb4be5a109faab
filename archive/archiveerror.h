#pragma once
// What a store answers: the value asked for, or why not. The kind says what the caller may do
// next; the cause and its subject are what the operator's words are made from (archivetexts.h),
// so that no store holds a sentence of its own.

#include "records/downloadlog.h"

#include <QString>

#include <utility>
#include <variant>

namespace zora {

struct ArchiveError {
    enum class Kind {
        NotFound,    // what was asked for is not there; the store itself is fine
        Unavailable, // the store could not be opened or reached
        Failed,      // the store was open and the operation failed (nothing of a write was kept)
    };
    enum class Cause {
        None,          // not found: the caller's own sentence says what was missing
        NoDriver,      // the database's Qt driver is not installed
        PathIsFolder,  // subject: the archive's path
        FolderNotMade, // subject: the folder
        NotAnArchive,  // another program's database; left as it was
        UnknownLayout, // tables, indexes, triggers or views this program does not make (detail: the
                       // first such, as "<type> <name>"); not used, left as it was
        SymbolicLink,  // subject: the path, a link to another file
        OtherOwner,    // subject: the file, another user's
        NewerVersion,  // laid out by a newer program
        Busy,          // held by another program past the wait
        DiskFull,
        Damaged, // not a database, or a damaged one; left as it was
        NotWritable,
        ReadWriteError,
        OutOfMemory,
        NoConnection,          // the server: no connection (detail: the client's words)
        Other,                 // detail: the database's own words
        ReportWithoutDownload, // the server lacks the download of a report being sent
        BadSetting,            // a value of zora.ini refused (detail: its key); the server is not used
        UidConflict,           // the server keeps a different download under this one's unique id
    };

    Kind kind = Kind::Failed;
    Cause cause = Cause::Other;
    DownloadKey::Origin origin = DownloadKey::Origin::Local; // the local file or the server
    QString subject;                                         // the file or folder concerned
    QString detail;                                          // the database's own words, one line

    static ArchiveError NotFound() { return {Kind::NotFound, Cause::None, {}, {}, {}}; }
};

// A value or an ArchiveError. A store never hands out a half-read value as a whole one.
template <typename T> class [[nodiscard]] ArchiveResult {
public:
    ArchiveResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    ArchiveResult(ArchiveError error) : v_(std::in_place_index<1>, std::move(error)) {}

    explicit operator bool() const { return v_.index() == 0; }
    bool notFound() const { return !*this && error().kind == ArchiveError::Kind::NotFound; }

    T& operator*() { return std::get<0>(v_); }
    const T& operator*() const { return std::get<0>(v_); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    const ArchiveError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, ArchiveError> v_;
};

// The value of an operation that only succeeds or fails.
struct Done {};
using ArchiveStatus = ArchiveResult<Done>;

} // namespace zora
