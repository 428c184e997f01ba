/*
 * Lays out an index file in two passes over the same items: first a table of 32-bit fields, low
 * byte first, with data offsets computed in advance, then the items' data in the same order.
 */
#include "common/OvIndexWriter.h"

using namespace OvIndex;

namespace {
void PutIndexLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> BuildOvIndex(EKind kind, const std::vector<SOvIndexItem>& items) {
    const SLayout layout = GetLayout(kind);
    std::vector<uint8_t> out;
    if (kind == EKind::Archive) PutIndexLe32(out, kArchiveVersion);
    uint32_t offset = layout.HeaderBytes + layout.EntryBytes() * static_cast<uint32_t>(items.size());
    for (const SOvIndexItem& item : items) {
        const uint32_t fields[kMaxEntryFields] = {static_cast<uint32_t>(item.Data.size()), offset, item.LoopStart,
                                                  item.TotalLength};
        // The kind's field count decides how many leading values are written, so their order above
        // is the file's order.
        for (uint32_t i = 0; i < layout.Fields; ++i) PutIndexLe32(out, fields[i]);
        offset += static_cast<uint32_t>(item.Data.size());
    }
    for (const SOvIndexItem& item : items) out.insert(out.end(), item.Data.begin(), item.Data.end());
    return out;
}
