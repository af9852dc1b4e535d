#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/Result.h"
#include "platform/Types.h"
#include "text/Sha256.h"

// Arguments of Create, kept with their usual values so callers read as the file operations
// they stand for.
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

// A file descriptor and its size; reports nothing.
class CFileRead {
public:
    CFileRead() = default;
    CFileRead(const CFileRead&) = delete;
    CFileRead& operator=(const CFileRead&) = delete;
    virtual ~CFileRead();

    // Size of the open file, INVALID_FILE_SIZE (last error set) when it cannot be told or does
    // not fit in 32 bits (a truncated size would make a whole-file read silently short).
    virtual DWORD GetFileSize();
    virtual bool IsOpen() const { return m_fd >= 0; }

protected:
    // Closes the descriptor if open; the last error is kept.
    void CloseHandle();

    int m_fd = -1;
};

// A file whose every failing call leaves what failed on which file, with the system's reason,
// as its last failure, and the code as the last error. It shows nothing: the caller, which knows
// what the file was for, says it.
class CFileRead2 : public CFileRead {
public:
    CFileRead2() = default;
    ~CFileRead2() override;

    DWORD GetFileSize() override;
    bool IsOpen() const override { return CFileRead::IsOpen(); }
    virtual const std::string& GetFileName() const { return m_fileName; }
    // The last call that failed ("Could not open", "Could not read" ...), the file named; a
    // success before any.
    const CResult& GetLastFailure() const { return m_lastFailure; }

    // Opens or creates fileName. access: GENERIC_READ and/or GENERIC_WRITE; share, security,
    // flags and templateFile have no meaning here and are accepted as given; disposition:
    // CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING or OPEN_ALWAYS. Fails as "Could not open".
    bool Create(const std::string& fileName, DWORD access, DWORD share, const void* security, DWORD disposition,
                DWORD flags, const void* templateFile);
    // One read of up to count bytes; 0 bytes read at the end of the file. Fails as "Could not read".
    bool Read(void* buffer, DWORD count, DWORD* bytesRead);

protected:
    // Keeps what failed (IDS_FILE_..._FAILED) with the code, leaves the code as the last error,
    // returns false.
    bool RecordFailure(UINT whatFailedId, DWORD code);

    std::string m_fileName;
    CResult m_lastFailure;
};

// A whole file read into memory by Open, then handed out piecewise by Read.
class CFileRead3 : public CFileRead2 {
public:
    CFileRead3() = default;
    ~CFileRead3() override;

    // Size of the data held in memory.
    DWORD GetFileSize() override { return m_data ? m_dataSize : 0; }
    bool IsOpen() const override { return m_data != nullptr; }

    // A file larger than maxSize is refused before anything is read: "Could not read", EFBIG.
    bool Open(const std::string& fileName, DWORD maxSize = INVALID_FILE_SIZE - 1);
    // Copies up to count bytes from the read position. True with 0 copied at the end of the
    // data; false with last error EBADF (no failure kept) when no data is held.
    bool Read(void* destination, DWORD count, DWORD* bytesCopied);
    // Everything Open read; empty when no data is held.
    std::span<const std::uint8_t> GetData() const { return {m_data.get(), m_data ? m_dataSize : 0}; }

private:
    std::unique_ptr<std::uint8_t[]> m_data;
    DWORD m_position = 0;
    DWORD m_dataSize = 0;
};

// A file the program writes. Created with CREATE_ALWAYS it is written to a new temporary file
// beside the target and renamed over the target by Close, so the file it replaces survives a
// write that fails and any run that ends without Close. A symbolic link is written through (the
// link stays); a target that is no regular file, or that this user may not write, is refused.
class CFileWrite2 : public CFileRead2 {
public:
    CFileWrite2() = default;
    // Without a successful Close the temporary file is removed and the target left as it was.
    ~CFileWrite2() override;

    bool Create(const std::string& fileName, DWORD access, DWORD share, const void* security, DWORD disposition,
                DWORD flags, const void* templateFile);
    // Writes all count bytes; fails as "Could not write".
    virtual bool Write(const void* bytes, DWORD count);
    // The text, then "\r\n" only if the text was written.
    virtual bool WriteLine(std::string_view text);
    // The text's bytes (UTF-8 as held), without a terminator; an empty text writes nothing.
    virtual bool WriteText(std::string_view text);
    // Completes the file: flushes it to the disk ("Could not write"), closes it and, for a file
    // written through a temporary, renames it over the target ("Could not put ... in place"). After a failure
    // since Create nothing is renamed, and false is returned with that failure still the last.
    // A second Close of a closed file succeeds.
    bool Close();
    // The SHA-256 of every byte written since Create, once Close has completed the file; empty
    // until then.
    const std::string& GetWrittenSha256() const { return m_writtenSha256; }

private:
    void DiscardTemporary();
    void Completed();
    // Keeps a failure, its code for Close too, and drops the temporary file.
    bool Fail(UINT whatFailedId, DWORD code);

    std::string m_targetName;     // the file the name leads to through symbolic links
    std::string m_temporaryName;  // the temporary's name once it has one
    bool m_unnamed = false;       // writing an unnamed temporary, named only by Close
    DWORD m_failure = 0;          // the code of the first failure since Create
    bool m_closed = false;
    CSha256 m_written;  // of the bytes written since Create
    std::string m_writtenSha256;
};

// 0 for a regular file; EISDIR for a folder, ERROR_NOT_REGULAR_FILE for a device node, FIFO or
// socket, whose bytes are no file's; the errno of a failed fstat.
DWORD RegularFileCheck(int fd);

// The text of a file failure, for callers that word one of their own in the same form.
std::string FormatFileFailure(UINT whatFailedId, const std::string& fileName, DWORD code);
