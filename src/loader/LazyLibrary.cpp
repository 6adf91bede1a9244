// SPDX-License-Identifier: GPL-3.0-or-later
#include "LazyLibrary.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

std::string PartsFolder()
{
    // This library lies among the program's others: its own file names the folder.
    Dl_info info {};
    if (dladdr(reinterpret_cast<void *>(&PartsFolder), &info) == 0 || !info.dli_fname)
        return {};
    const std::string file = info.dli_fname;
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

void *PartSymbol(const char *part, const char *symbol, std::string *error)
{
    // dlopen and dlsym are thread-safe; the lock keeps dlerror's text with its own failure.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string file = PartsFolder() + "/lib" + part + ".so";
    // An absolute path: a part is never searched for along LD_LIBRARY_PATH or the system's
    // folders.
    void *handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        if (error) {
            const char *why = dlerror();
            *error = "the program's part " + std::string(part)
                + " cannot be loaded: " + (why ? why : file);
            std::replace(error->begin(), error->end(), '\n', ' ');
        }
        return nullptr;
    }
    dlerror();
    void *address = dlsym(handle, symbol);
    if (!address && error)
        *error = "the program's part " + std::string(part) + " lacks " + symbol;
    return address;
}
