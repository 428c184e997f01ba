// File interface of every reader and writer: the read interface IRFile and its
// writable extension IRWFile, the read-write file CRWFile, the read-only window
// CPartialFile, and CDataChunk, which frames chunks with a CRC-16 header.
#pragma once
#include <windows.h>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class CMD5;

// Win32 handle helpers.
HRESULT GetFileSize64(HANDLE file, int64_t* size);
HRESULT GetFilePosition64(HANDLE file, int64_t* position);
HRESULT SetFilePosition64(HANDLE file, const int64_t* distance, DWORD method);
HRESULT HResultFromLastError();
// Reads exactly count bytes: a read that ends early gives ERROR_HANDLE_EOF, a failing one
// the system's error (E_FAIL when it set none).
HRESULT ReadFileExact(HANDLE file, void* buffer, uint32_t count);
HRESULT OpenFileHandle(HANDLE* file, const wchar_t* path, bool read, bool write, bool createAlways);

class IRFile {
public:
    virtual ~IRFile() {}
    virtual void Close() = 0;
    virtual HRESULT GetSize64(int64_t* size) = 0;
    virtual HRESULT GetSizeU64(uint64_t* size) = 0;
    virtual HRESULT GetSize(uint32_t* size) = 0;
    virtual HRESULT GetPosition64(int64_t* position) = 0;
    virtual HRESULT GetPositionU64(uint64_t* position) = 0;
    virtual HRESULT GetPosition(uint32_t* position) = 0;
    virtual HRESULT Seek64(const int64_t* distance, DWORD method) = 0;
    virtual HRESULT Seek(int64_t distance, DWORD method) = 0;
    virtual HRESULT Read(void* buffer, uint32_t count) = 0;
    virtual HRESULT ReadWithCrc16(void* buffer, uint32_t count, uint16_t* crc) = 0;
    virtual HRESULT ReadWithMD5(void* buffer, uint32_t count, CMD5* md5) = 0;
    virtual HANDLE GetHandle() = 0;
    virtual HANDLE GetFileHandle() = 0;

    HRESULT CalcMD5(uint8_t digest[16]);
};

class IRWFile : public IRFile {
public:
    virtual HRESULT Write(const void* buffer, uint32_t count) = 0;
    virtual HRESULT WriteWithCrc16(const void* buffer, uint32_t count, uint16_t* crc) = 0;
    virtual HRESULT WriteWithMD5(const void* buffer, uint32_t count, CMD5* md5) = 0;
};

// A read-write file on one Win32 handle, which it owns.
class CRWFile : public IRWFile {
public:
    CRWFile();
    explicit CRWFile(HANDLE file);
    ~CRWFile() override;
    CRWFile(const CRWFile&) = delete;
    CRWFile& operator=(const CRWFile&) = delete;

    HRESULT Open(const wchar_t* path, bool read, bool write, bool createAlways);
    HRESULT OpenEx(const wchar_t* path, DWORD access, DWORD shareMode, DWORD disposition);
    HRESULT OpenFromHandle(HANDLE file);

    void Close() override;
    HRESULT GetSize64(int64_t* size) override;
    HRESULT GetSizeU64(uint64_t* size) override;
    HRESULT GetSize(uint32_t* size) override;
    HRESULT GetPosition64(int64_t* position) override;
    HRESULT GetPositionU64(uint64_t* position) override;
    HRESULT GetPosition(uint32_t* position) override;
    HRESULT Seek64(const int64_t* distance, DWORD method) override;
    HRESULT Seek(int64_t distance, DWORD method) override;
    HRESULT Read(void* buffer, uint32_t count) override;
    HRESULT ReadWithCrc16(void* buffer, uint32_t count, uint16_t* crc) override;
    HRESULT ReadWithMD5(void* buffer, uint32_t count, CMD5* md5) override;
    HANDLE GetHandle() override;
    HANDLE GetFileHandle() override;
    HRESULT Write(const void* buffer, uint32_t count) override;
    HRESULT WriteWithCrc16(const void* buffer, uint32_t count, uint16_t* crc) override;
    HRESULT WriteWithMD5(const void* buffer, uint32_t count, CMD5* md5) override;

private:
    HANDLE m_file;
};

// A read-only window of Length bytes from Start of another file; owns a duplicate of its
// handle, which shares the file pointer with the source handle.
class CPartialFile : public IRFile {
public:
    CPartialFile();
    ~CPartialFile() override;
    CPartialFile(const CPartialFile&) = delete;
    CPartialFile& operator=(const CPartialFile&) = delete;

    HRESULT Open(HANDLE source, uint32_t length);

    void Close() override;
    HRESULT GetSize64(int64_t* size) override;
    HRESULT GetSizeU64(uint64_t* size) override;
    HRESULT GetSize(uint32_t* size) override;
    HRESULT GetPosition64(int64_t* position) override;
    HRESULT GetPositionU64(uint64_t* position) override;
    HRESULT GetPosition(uint32_t* position) override;
    HRESULT Seek64(const int64_t* distance, DWORD method) override;
    HRESULT Seek(int64_t distance, DWORD method) override;
    HRESULT Read(void* buffer, uint32_t count) override;
    HRESULT ReadWithCrc16(void* buffer, uint32_t count, uint16_t* crc) override;
    HRESULT ReadWithMD5(void* buffer, uint32_t count, CMD5* md5) override;
    HANDLE GetHandle() override;
    HANDLE GetFileHandle() override;

protected:
    HANDLE m_file;
    uint64_t m_start;
    uint32_t m_length;
};

// A read-write file in memory: a byte buffer and a position. A write past the end grows the
// buffer (a gap after a seek past the end reads as zeros); a read past the end gives
// E_FILE_END. It has no handle, so parts that write on a file's handle cannot use it.
class CMemoryRWFile : public IRWFile {
public:
    void Close() override;  // empties the buffer
    HRESULT GetSize64(int64_t* size) override;
    HRESULT GetSizeU64(uint64_t* size) override;
    HRESULT GetSize(uint32_t* size) override;
    HRESULT GetPosition64(int64_t* position) override;
    HRESULT GetPositionU64(uint64_t* position) override;
    HRESULT GetPosition(uint32_t* position) override;
    HRESULT Seek64(const int64_t* distance, DWORD method) override;
    HRESULT Seek(int64_t distance, DWORD method) override;
    HRESULT Read(void* buffer, uint32_t count) override;
    HRESULT ReadWithCrc16(void* buffer, uint32_t count, uint16_t* crc) override;
    HRESULT ReadWithMD5(void* buffer, uint32_t count, CMD5* md5) override;
    HANDLE GetHandle() override { return INVALID_HANDLE_VALUE; }
    HANDLE GetFileHandle() override { return INVALID_HANDLE_VALUE; }
    HRESULT Write(const void* buffer, uint32_t count) override;
    HRESULT WriteWithCrc16(const void* buffer, uint32_t count, uint16_t* crc) override;
    HRESULT WriteWithMD5(const void* buffer, uint32_t count, CMD5* md5) override;

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    // Holds the given bytes from position 0 on, as a file read whole.
    void Take(std::vector<uint8_t>&& bytes) {
        m_bytes = std::move(bytes);
        m_at = 0;
    }
    // Gives the bytes away, leaving the file empty.
    std::vector<uint8_t> TakeBytes() {
        m_at = 0;
        return std::move(m_bytes);
    }

private:
    std::vector<uint8_t> m_bytes;
    uint64_t m_at = 0;
};

// Frames consecutive chunks written to a file: an 8-byte header (marker 0xDAFA, payload
// size, CRC-16) before each payload. The header is rewritten with the size by End.
class CDataChunk {
public:
    CDataChunk();
    virtual ~CDataChunk();
    HRESULT Begin(IRWFile* file);  // ends a chunk still open first
    HRESULT End();
    void Detach();

private:
    IRWFile* m_file;
    int64_t m_headerPosition;
};

constexpr uint16_t DATA_CHUNK_MARKER = 0xDAFA;
constexpr uint32_t DATA_CHUNK_HEADER_SIZE = 8;
HRESULT WriteDataChunkHeader(IRWFile* file, uint32_t payloadSize);
HRESULT ReadDataChunkHeader(IRFile* file, uint32_t* payloadSize);

// CRC-16 transfers on a file in the manner of the handle forms (CRC.h): false on a failure,
// with the system's last error set to its code (a short read: ERROR_HANDLE_EOF, a short
// write: ERROR_WRITE_FAULT). A null crc only transfers.
bool ReadFileCrc16(IRFile* file, void* buffer, uint32_t count, uint16_t* crc);
bool WriteFileCrc16(IRWFile* file, const void* buffer, uint32_t count, uint16_t* crc);

// Writes a file through a temporary file beside it ("<path>.tmp"): write fills the temporary
// file, which is flushed and then moved over the file (replace, write-through). A failure at
// any step removes the temporary file and leaves the old file as it was; a read-only file is
// refused with ERROR_ACCESS_DENIED.
HRESULT WriteFileReplacing(const wchar_t* path, const std::function<HRESULT(IRWFile* file)>& write);
HRESULT WriteFileReplacing(const wchar_t* path, const std::vector<uint8_t>& bytes);
// A working file that is rewritten often and always written again before it is read (the
// state files of the current game): the bytes replace its content in place, without a
// temporary file and without waiting for the disk. A program killed while writing may leave
// it cut; a read-only file is refused.
HRESULT WriteWorkingFile(const wchar_t* path, const std::vector<uint8_t>& bytes);

// Reads a whole file of less than 4 GB into bytes (E_OUTOFMEMORY beyond).
HRESULT ReadWholeFileBytes(const wchar_t* path, std::vector<uint8_t>* bytes);

// Results of the file classes beyond the common ones.
constexpr HRESULT E_FILE_END = static_cast<HRESULT>(0x80070026);            // read or seek past the end
constexpr HRESULT E_FILE_NEGATIVE_SEEK = static_cast<HRESULT>(0x80070083);  // before the window start
constexpr HRESULT E_DATA_DAMAGED = static_cast<HRESULT>(0x8007049C);        // damaged data
