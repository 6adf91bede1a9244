#include "Batch.h"
#include "uAbout.h"
#include "uModels.h"

#include <QApplication>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char *argv[])
{
    // Any argument asks for a headless batch run: no window, no display needed.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (IsBatchInvocation(args))
        return RunBatch(args, std::cout, std::cerr);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Spikarium"));
    QApplication::setDesktopFileName(QStringLiteral("spikarium"));

    TfrmModels frmModels;
    TfrmAbout frmAbout;
    // Closing the main window ends the program even while the about box is open.
    frmAbout.setAttribute(Qt::WA_QuitOnClose, false);
    frmModels.SetAboutBox(&frmAbout);
    frmModels.show();
    return app.exec();
}
