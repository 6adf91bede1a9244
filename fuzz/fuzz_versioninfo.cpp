// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the version-block reader: as a whole executable file (ELF section
// table or magic search) and as a block on its own. Whatever comes back must be well formed.
#include "VersionInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto *bytes = reinterpret_cast<const char *>(data);
    const auto n = static_cast<qsizetype>(size);

    for (const auto &fields :
         {VersionInfo::parseFile(bytes, n), VersionInfo::parseBlock(bytes, n)}) {
        // A block holds at most 65535 records, each name and value at most 65535 bytes.
        if (fields.size() > 65535)
            std::abort();
        for (const auto &field : fields) {
            if (field.first.size() > 65535 || field.second.size() > 65535)
                std::abort();
        }
    }
    return 0;
}
