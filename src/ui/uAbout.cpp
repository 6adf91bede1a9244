// SPDX-License-Identifier: GPL-3.0-or-later
#include "uAbout.h"

#include "ProgramFonts.h"
#include "VersionInfo.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

static void initAboutResources()
{
    // The picture lives in a resource of a static library: nothing else pulls it in.
    Q_INIT_RESOURCE(about);
}

namespace {

const QColor moneyGreen(192, 220, 192);
const QColor cream(255, 251, 240);

// The box's declared geometry, px.
constexpr int panelWidth = 273;
constexpr int panelHeight = 300;
constexpr int memoTop = 123;
constexpr int okTop = 276;
constexpr int okHeight = 18;
constexpr int memoToOk = okTop - (memoTop + 147); // the declared gap between memo and button
constexpr int okToBottom = panelHeight - (okTop + okHeight);
constexpr int memoFrameAllowance = 20; // frame, margins and scroll bar around the lines

// The declared families as this machine can show them (ProgramFonts): a family it lacks must not
// turn into a monospace face that cuts the labels.
QFont pixelFont(const QString &family, int pixels, bool bold = false, bool italic = false)
{
    return ProgramFonts::Pixel(family, pixels, bold, italic);
}

void setBackground(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// Horizontal gradient from money green to cream. Declared hidden, kept for its place.
class GradientElement : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, moneyGreen);
        gradient.setColorAt(1, cream);
        painter.fillRect(rect(), gradient);
    }
};

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, int x, int y,
                  const QFont &font)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(font);
    label->move(x, y);
    label->adjustSize();
    return label;
}

} // namespace

TfrmAbout::TfrmAbout(QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                  | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    initAboutResources();
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About box:"));
    setFont(pixelFont(QStringLiteral("MS Sans Serif"), 11));
    setBackground(this, moneyGreen);
    move(440, 187);
    // Closing the main window must end the program even while this box is open.
    setAttribute(Qt::WA_QuitOnClose, false);

    pnlAbout = new QFrame(this);
    pnlAbout->setObjectName(QStringLiteral("pnlAbout"));
    pnlAbout->setGeometry(0, 0, panelWidth, panelHeight);
    pnlAbout->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnlAbout->setLineWidth(1);
    setBackground(pnlAbout, Qt::white);

    gradient = new GradientElement(pnlAbout);
    gradient->setObjectName(QStringLiteral("gradient"));
    gradient->setGeometry(2, -88, 265, 240);
    gradient->hide();

    lblProductName = makeLabel(pnlAbout, "lblProductName", QStringLiteral("lblProductName"), 8, 4,
                               pixelFont(QStringLiteral("Arial"), 19));
    setTextColor(lblProductName, QColor(0, 0, 128));

    ProgramIcon = new QLabel(pnlAbout);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 32, 74, 64);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(QPixmap(QStringLiteral(":/about/spikarium.png")));

    lblVersion = makeLabel(pnlAbout, "lblVersion", QStringLiteral("lblVersion:"), 88, 32,
                           pixelFont(QStringLiteral("MS Sans Serif"), 13, true));
    setBackground(lblVersion, moneyGreen);

    lblComments = makeLabel(pnlAbout, "lblComments", QStringLiteral("lblComments:"), 88, 58,
                            pixelFont(QStringLiteral("MS Sans Serif"), 12, true));
    setTextColor(lblComments, Qt::black);

    lblCompanyName = makeLabel(pnlAbout, "lblCompanyName", QStringLiteral("lblCompanyName"), 88, 77,
                               pixelFont(QStringLiteral("Mathematica7Mono"), 19, false, true));
    setBackground(lblCompanyName, moneyGreen);

    lblCredit = makeLabel(pnlAbout, "lblCredit", QStringLiteral("Spikarium team"), 148, 102,
                          pixelFont(QStringLiteral("MS Sans Serif"), 11, true, true));
    setTextColor(lblCredit, Qt::blue);

    moInfo = new QPlainTextEdit(pnlAbout);
    moInfo->setObjectName(QStringLiteral("moInfo"));
    moInfo->setGeometry(1, memoTop, 265, 147);
    moInfo->setFont(pixelFont(QStringLiteral("MS Sans Serif"), memoFontHeight, true));
    moInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    moInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    moInfo->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    moInfo->setTabChangesFocus(true);
    // Shown, not edited: typing must not change what the version information says, while a
    // keyboard or screen-reader user can still move through it and select and copy it.
    moInfo->setReadOnly(true);
    moInfo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    moInfo->setPlainText(QStringLiteral("moInfo"));

    OKButton = new QPushButton(QStringLiteral("OK"), pnlAbout);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(2, okTop, 264, okHeight);
    OKButton->setAutoDefault(true);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &TfrmAbout::OKButtonClick);

    setTabOrder(moInfo, OKButton);
    setFixedSize(panelWidth, panelHeight);
    FormCreate();
}

void TfrmAbout::FormCreate()
{
    setWindowTitle(windowTitle() + QStringLiteral(" (") + QString::number(QT_POINTER_SIZE * 8)
                   + QStringLiteral(" Bit)"));
}

QString TfrmAbout::ShowVersion()
{
    // The full path: the file name alone would be looked up in the working directory.
    return ShowVersionOf(QCoreApplication::applicationFilePath());
}

QString TfrmAbout::ShowVersionOf(const QString &fileName)
{
    const VersionInfo info(fileName);

    moInfo->setUpdatesEnabled(false);
    moInfo->clear();
    QStringList lines;

    fitToPanel(lblComments, info.field(QStringLiteral("Comments")));

    struct Row
    {
        const char *field;
        const char *prefix;
        QLabel *label; // set to the value, or with the prefix for lblVersion
        bool labelBeforeLine;
    };
    const Row rows[] = {
        {"CompanyName", "Company: ", lblCompanyName, false},
        {"FileDescription", "FileDescription: ", nullptr, false},
        {"FileVersion", "FileVersion: ", lblVersion, false},
        {"InternalName", "InternalName: ", nullptr, false},
        {"LegalCopyright", "Copyright: ", nullptr, false},
        {"LegalTrademarks", "Trademarks: ", nullptr, false},
        {"OriginalFileName", "OriginalFileName: ", nullptr, false},
        {"ProductName", "ProductName: ", lblProductName, true},
        {"ProductVersion", "ProductVersion: ", nullptr, false},
        {"Comments", "Comments: ", nullptr, false},
    };
    for (const Row &row : rows) {
        const QString value = info.field(QLatin1String(row.field));
        if (value.isEmpty())
            continue;
        lines << QLatin1String(row.prefix) + value;
        if (row.label)
            fitToPanel(row.label, row.label == lblVersion ? lines.constLast() : value);
    }
    moInfo->setPlainText(lines.join(QLatin1Char('\n')));
    if (lines.isEmpty())
        moInfo->clear();
    layoutToMemo(int(lines.size()));
    moInfo->setUpdatesEnabled(true);

    show();
    raise();
    activateWindow();
    return info.field(QStringLiteral("FileVersion"));
}

void TfrmAbout::layoutToMemo(int lineCount)
{
    // Twice the lines' height leaves room for the bold memo font's line spacing; the box grows
    // below the memo so that the OK button always stays in sight.
    const int memoHeight = 2 * lineCount * memoFontHeight + memoFrameAllowance;
    moInfo->setFixedHeight(memoHeight);
    moInfo->move(1, memoTop);
    const int buttonTop = std::max(okTop, memoTop + memoHeight + memoToOk);
    OKButton->move(2, buttonTop);
    const int height = std::max(panelHeight, buttonTop + okHeight + okToBottom);
    pnlAbout->setFixedSize(panelWidth, height);
    setFixedSize(panelWidth, height);
}

void TfrmAbout::fitToPanel(QLabel *label, const QString &text)
{
    // The label sizes itself to its text; what would pass the panel's inner edge is cut, and the
    // whole text stays at hand as the tooltip and for screen readers.
    label->setText(text);
    label->adjustSize();
    const int room = pnlAbout->contentsRect().right() + 1 - label->x();
    if (label->width() <= room) {
        label->setToolTip(QString());
        label->setAccessibleName(QString());
        return;
    }
    const int chrome = label->width() - label->fontMetrics().horizontalAdvance(text);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, qMax(0, room - chrome)));
    label->adjustSize();
    label->resize(qMin(label->width(), room), label->height());
    label->setToolTip(text);
    label->setAccessibleName(text);
}

void TfrmAbout::OKButtonClick()
{
    close();
}
