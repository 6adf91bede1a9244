// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramFonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QStringList>

namespace {

bool Installed(const QStringList &families, const QString &family)
{
    // Listed, and drawn with that very family: Qt lists generic names such as "Sans Serif" too,
    // which fontconfig then substitutes (and QFontDatabase::hasFamily also answers yes for a
    // substituted name), the case this file is about.
    if (!families.contains(family, Qt::CaseInsensitive))
        return false;
    return QFontInfo(QFont(family)).family().compare(family, Qt::CaseInsensitive) == 0;
}

bool Proportional(const QString &family)
{
    return !QFontDatabase::isFixedPitch(family);
}

// The faces the program is laid out with, best first, for a declared family that is missing.
QStringList Preferred(const QString &declared)
{
    const QString sansDejaVu = QStringLiteral("DejaVu Sans");
    const QString sansLiberation = QStringLiteral("Liberation Sans");
    const QString lower = declared.toLower();
    if (lower == QLatin1String("arial") || lower == QLatin1String("helvetica"))
        return {sansLiberation, QStringLiteral("Arimo"), sansDejaVu};
    return {sansDejaVu, sansLiberation};
}

QString Resolve(const QString &declared)
{
    const QStringList families = QFontDatabase::families();
    if (!declared.isEmpty() && Installed(families, declared))
        return declared;
    for (const QString &family : Preferred(declared))
        if (Installed(families, family) && Proportional(family))
            return family;
    // Neither layout face: take what the machine makes of the declared name or of the generic
    // sans-serif, as long as it is proportional, then any proportional family at all.
    for (const QString &asked : {declared, QStringLiteral("sans-serif")}) {
        QFont probe(asked);
        probe.setStyleHint(QFont::SansSerif);
        const QFontInfo info(probe);
        if (!info.fixedPitch() && Installed(families, info.family()))
            return info.family();
    }
    for (const QString &family : families)
        if (Proportional(family) && !QFontDatabase::isPrivateFamily(family))
            return family;
    return declared;
}

} // namespace

namespace ProgramFonts {

QString Family(const QString &declared)
{
    // Fonts are not installed while the program runs; the answer is the same every time.
    static QHash<QString, QString> resolved;
    auto found = resolved.constFind(declared);
    if (found == resolved.constEnd())
        found = resolved.insert(declared, Resolve(declared));
    return *found;
}

QFont Pixel(const QString &declared, int pixels, bool bold, bool italic)
{
    QFont font(Family(declared));
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

void ResolveApplicationFont()
{
    QFont font = QApplication::font();
    const QString family = Family(font.family());
    if (family == font.family())
        return;
    font.setFamily(family);
    QApplication::setFont(font);
}

} // namespace ProgramFonts
