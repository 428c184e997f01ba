/*
 * Keeps variable definitions in a map sorted by name and moves them to and from a scrambled
 * stream, one tagged and checked entry after another. Read and Write both go through Transfer,
 * which XORs the bytes with the key at a running stream position and feeds the plain bytes to the
 * CRC, so both sides have to move the same bytes in the same order. SetKey comes first: without a
 * key, Write refuses and Read returns S_OK with the entries untouched. The digest functions at the
 * end share no state with the class.
 */
#include "Common/ScenarioControl/VekVariableDataBase.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {
constexpr uint8_t kStreamTag[4] = {'s', 'V', 'A', 'R'};
constexpr uint8_t kEntryTag[4] = {'e', 'V', 'A', 'R'};
}  // namespace

CVekVariableDataBase::CVekVariableDataBase()
    : m_cursor(m_entries.end()), m_key(nullptr), m_keyLength(0), m_streamStart(0), m_streamAt(0) {}

CVekVariableDataBase::~CVekVariableDataBase() { delete[] m_key; }

void CVekVariableDataBase::Clear() {
    m_entries.clear();
    m_cursor = m_entries.end();
}

// Stores a copy whose name is ended at 64 characters, so a longer name is cut and the cut form
// becomes the key. A name already in the map is refused and the older entry stays. Success puts
// the cursor at the end, so an iteration under way stops: Next returns false until First is called
// again.
HRESULT CVekVariableDataBase::Add(const ScenarioVariableDef* entry) {
    if (!entry) return E_INVALIDARG;
    ScenarioVariableDef copy = *entry;
    copy.Name[kVariableNameChars] = 0;
    try {
        if (!m_entries.emplace(copy.Name, copy).second) return HRESULT_FROM_WIN32(ERROR_OBJECT_ALREADY_EXISTS);
    } catch (...) {
        return E_FAIL;
    }
    m_cursor = m_entries.end();
    return S_OK;
}

const ScenarioVariableDef* CVekVariableDataBase::Find(const wchar_t* name) const {
    if (!name) return nullptr;
    // Cut at 64 characters just as Add cuts its keys, so an over-long name still finds the entry
    // stored for it.
    auto it = m_entries.find(std::wstring(name, wcsnlen(name, kVariableNameChars)));
    return it == m_entries.end() ? nullptr : &it->second;
}

bool CVekVariableDataBase::First(ScenarioVariableDef* entry) {
    if (!entry || m_entries.empty()) return false;
    m_cursor = m_entries.begin();
    *entry = m_cursor->second;
    return true;
}

bool CVekVariableDataBase::Next(ScenarioVariableDef* entry) {
    if (!entry || m_cursor == m_entries.end()) return false;
    // Stepping past the last entry leaves the cursor at the end, so further calls keep returning
    // false.
    if (++m_cursor == m_entries.end()) return false;
    *entry = m_cursor->second;
    return true;
}

HRESULT CVekVariableDataBase::SetKey(const uint8_t* key, uint32_t length) {
    if (!key || length == 0) return E_INVALIDARG;
    // The copy is made before the old key is released, so a failed allocation leaves the previous
    // key in use.
    uint8_t* copy = new (std::nothrow) uint8_t[length];
    if (!copy) return E_OUTOFMEMORY;
    memcpy(copy, key, length);
    delete[] m_key;
    m_key = copy;
    m_keyLength = length;
    return S_OK;
}

// Moves n bytes through the scramble, in pieces of at most 1024 bytes, feeding the plain
// bytes to the CRC. Writing leaves the caller's bytes unchanged.
HRESULT CVekVariableDataBase::Transfer(HANDLE file, void* bytes, uint32_t n, uint16_t* crc, bool writing) {
    uint8_t* p = static_cast<uint8_t*>(bytes);
    uint8_t work[1024];
    while (n > 0) {
        const uint32_t piece = n < sizeof(work) ? n : static_cast<uint32_t>(sizeof(work));
        DWORD done = 0;
        if (writing) {
            if (crc) UpdateCrc16(p, piece, crc);
            // The key index follows the position in the whole stream, not in this call or piece.
            // With a 3-byte key, the first byte after the 8-byte stream head uses key byte 8 % 3 =
            // 2. Splitting the data into other call sizes therefore gives the same stream.
            for (uint32_t i = 0; i < piece; ++i) work[i] = p[i] ^ m_key[(m_streamAt + i) % m_keyLength];
            if (!WriteFile(file, work, piece, &done, nullptr) || done != piece) return HResultFromLastError();
        } else {
            if (!ReadFile(file, work, piece, &done, nullptr)) return HResultFromLastError();
            if (done != piece) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
            for (uint32_t i = 0; i < piece; ++i) p[i] = work[i] ^ m_key[(m_streamAt + i) % m_keyLength];
            // The CRC runs over the unscrambled bytes, as it does when writing, so this has to
            // follow the XOR.
            if (crc) UpdateCrc16(p, piece, crc);
        }
        m_streamAt += piece;
        p += piece;
        n -= piece;
    }
    return S_OK;
}

HRESULT CVekVariableDataBase::Read(HANDLE file) {
    if (!m_key) return S_OK;
    Clear();
    LARGE_INTEGER zero{}, position{};
    if (!SetFilePointerEx(file, zero, &position, FILE_CURRENT)) return HResultFromLastError();
    m_streamStart = static_cast<uint32_t>(position.QuadPart);
    m_streamAt = 0;
    uint16_t crc = 0;
    uint8_t head[8];
    HRESULT hr = Transfer(file, head, 8, &crc, false);
    if (FAILED(hr)) return hr;
    // The 8 bytes are tag, count and check. Running the CRC on over the stored check brings it to
    // 0 when the bytes are intact, so no separate comparison is needed.
    if (memcmp(head, kStreamTag, 4) != 0 || crc != 0) return E_DATA_DAMAGED;
    const uint16_t count = ByteOrder::GetU16(head + 4);
    for (uint16_t i = 0; i < count; ++i) {
        // Each entry carries its own check, so the CRC starts afresh here, while the stream
        // position runs on.
        crc = 0;
        uint8_t entryHead[8];
        hr = Transfer(file, entryHead, 8, &crc, false);
        if (FAILED(hr)) return hr;
        const uint16_t length = ByteOrder::GetU16(entryHead + 6);
        // The length has to be bounded before the next transfer, because tail has room for 64 name
        // bytes and the 2 check bytes only.
        if (memcmp(entryHead, kEntryTag, 4) != 0 || length > 64) return E_DATA_DAMAGED;
        uint8_t tail[64 + 2];
        hr = Transfer(file, tail, length + 2u, &crc, false);
        if (FAILED(hr)) return hr;
        if (crc != 0) return E_DATA_DAMAGED;
        ScenarioVariableDef def{};
        def.Id = ByteOrder::GetU16(entryHead + 4);
        for (uint16_t c = 0; c < length / 2; ++c) def.Name[c] = static_cast<wchar_t>(ByteOrder::GetU16(tail + 2 * c));
        // A repeated name ends the read with Add's error. Entries taken before a failure stay in
        // the map, so the caller should not treat them as a full set.
        hr = Add(&def);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CVekVariableDataBase::ReadFromPath(const wchar_t* path) {
    if (!path) return E_INVALIDARG;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return HResultFromLastError();
    HRESULT hr = Read(file);
    CloseHandle(file);
    return hr;
}

HRESULT CVekVariableDataBase::Write(HANDLE file) {
    if (!m_key) return E_INVALIDARG;
    LARGE_INTEGER zero{}, position{};
    if (!SetFilePointerEx(file, zero, &position, FILE_CURRENT)) return HResultFromLastError();
    m_streamStart = static_cast<uint32_t>(position.QuadPart);
    m_streamAt = 0;
    uint16_t crc = 0;
    uint8_t head[6];
    memcpy(head, kStreamTag, 4);
    ByteOrder::PutU16(head + 4, static_cast<uint16_t>(m_entries.size()));
    HRESULT hr = Transfer(file, head, 6, &crc, true);
    uint8_t check[2];
    ByteOrder::PutCrc(check, crc);
    // The check is scrambled like the rest and advances the stream position, but it passes no CRC
    // because it is not part of the bytes it covers.
    if (SUCCEEDED(hr)) hr = Transfer(file, check, 2, nullptr, true);
    for (auto it = m_entries.begin(); SUCCEEDED(hr) && it != m_entries.end(); ++it) {
        crc = 0;
        // Add has ended the name within 64 characters, so it fits the entry buffer. The stored
        // length counts bytes: a name of 2 characters gives length 4 and an entry of 12 bytes
        // before its check.
        const size_t chars = wcslen(it->second.Name);
        uint8_t entry[8 + 2 * kVariableNameChars];
        memcpy(entry, kEntryTag, 4);
        ByteOrder::PutU16(entry + 4, it->second.Id);
        ByteOrder::PutU16(entry + 6, static_cast<uint16_t>(2 * chars));
        for (size_t c = 0; c < chars; ++c) ByteOrder::PutU16(entry + 8 + 2 * c, static_cast<uint16_t>(it->second.Name[c]));
        hr = Transfer(file, entry, static_cast<uint32_t>(8 + 2 * chars), &crc, true);
        ByteOrder::PutCrc(check, crc);
        if (SUCCEEDED(hr)) hr = Transfer(file, check, 2, nullptr, true);
    }
    return hr;
}

HRESULT CVekVariableDataBase::WriteToPath(const wchar_t* path) {
    if (!path) return E_INVALIDARG;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HResultFromLastError();
    HRESULT hr = Write(file);
    CloseHandle(file);
    return hr;
}

bool SealFileDigest(HANDLE file, uint32_t size) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE || size < 16) {
        REPORT_ERR();
        return false;
    }
    CMD5 md5;
    md5.Init();
    uint8_t buffer[1024];
    // The last 16 bytes are left out of the hash because the digest goes there. For a size of 100,
    // bytes 0 to 83 are read, which leaves the file pointer at 84, where the digest replaces the
    // old tail.
    uint32_t remaining = size - 16;
    while (remaining > 0) {
        const uint32_t piece = remaining < sizeof(buffer) ? remaining : static_cast<uint32_t>(sizeof(buffer));
        DWORD done = 0;
        if (!ReadFile(file, buffer, piece, &done, nullptr) || done != piece || !md5.Update(buffer, piece)) {
            REPORT_ERR();
            return false;
        }
        remaining -= piece;
    }
    uint8_t digest[16];
    DWORD done = 0;
    if (!md5.Final(digest) || !WriteFile(file, digest, 16, &done, nullptr) || done != 16) {
        REPORT_ERR();
        return false;
    }
    return true;
}

bool SealFileDigestByName(const wchar_t* path) {
    HANDLE file = path ? CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                       : INVALID_HANDLE_VALUE;
    int64_t size = 0;
    // SealFileDigest takes a 32-bit size, so a larger file is refused rather than hashed in part.
    if (file == INVALID_HANDLE_VALUE || FAILED(GetFileSize64(file, &size)) || size > 0xFFFFFFFFll) {
        REPORT_ERR();
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        return false;
    }
    bool ok = SealFileDigest(file, static_cast<uint32_t>(size));
    CloseHandle(file);
    return ok;
}

bool DigestNameAndNumber(int32_t number, const wchar_t* name, uint8_t digest[16]) {
    CMD5 md5;
    md5.Init();
    // A null name adds nothing, so it gives the same digest as an empty one. No separator or
    // length goes in between the name and the number.
    if (name) {
        for (const wchar_t* c = name; *c; ++c) {
            uint8_t unit[2];
            ByteOrder::PutU16(unit, static_cast<uint16_t>(*c));
            md5.Update(unit, 2);
        }
    }
    uint8_t bytes[4];
    ByteOrder::PutU32(bytes, static_cast<uint32_t>(number));
    md5.Update(bytes, 4);
    md5.Final(digest);
    return true;
}
