// SPDX-License-Identifier: GPL-3.0-or-later
#include "Batch.h"
#include "CommandLine.h"
#include "LazyLibrary.h"
#include "WindowMain.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char *argv[])
{
    // The program's own options ask for a headless batch run: no window, no display needed. Qt's
    // own options (-platform, -style, ...) open the window, and QApplication takes them.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (ChooseMode(args) == ProgramMode::Batch)
        return RunBatch(args, std::cout, std::cerr);
    // The window and Qt's GUI libraries are loaded only now: a batch run never pays for them.
    std::string error;
    const auto window = reinterpret_cast<WindowEntry>(PartSymbol(WindowPart, WindowSymbol, &error));
    if (!window) {
        std::fprintf(stderr, "spikarium: the window cannot open: %s\n", error.c_str());
        return 2;
    }
    return window(argc, argv);
}
