// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaveformCsv.h"

#include "MessageText.h"
#include "TextFields.h"

#include <QFile>

#include <cmath>

// Turns CSV text into a protocol with a single waveform epoch, or into one line of error. The file
// entry fetches the bytes within the size limit and hands them to the parser, which checks row by
// row, gathers the points, shifts their times and has the finished protocol validated. A result
// without a protocol means failure, and its error then says why.
const char WaveformCsvHeader[] = "t_ms,I_pA";

namespace {

// Leaves protocol unset, which is how ReadWaveformCsv tells a refusal from a success.
ProtocolFileResult Refuse(const QString &message)
{
    ProtocolFileResult r;
    r.error = message;
    return r;
}

} // namespace

ProtocolFileResult ParseWaveformCsv(const QByteArray &text)
{
    // The lines and cells below are views into text, so its bytes must stay in place until the
    // numbers are parsed.
    text_fields::LineReader lines(std::string_view(text.constData(), std::size_t(text.size())));
    bool headerSeen = false;
    std::vector<WaveformPoint> points;
    std::string_view whole;
    while (lines.Next(&whole)) {
        const std::string_view line = text_fields::Trim(whole);
        // Blank lines are counted too, so the number in a message is the line's place in the file.
        const qsizetype number = qsizetype(lines.Number());
        if (line.empty())
            continue;
        if (!headerSeen) {
            if (line != WaveformCsvHeader)
                return Refuse(QStringLiteral("line %1: the header must be \"%2\"")
                                  .arg(number)
                                  .arg(QLatin1String(WaveformCsvHeader)));
            headerSeen = true;
            continue;
        }
        const std::vector<std::string_view> cells = text_fields::SplitFields(line, ",");
        // Empty cells count: "1,2," splits into three and is refused here.
        if (cells.size() != 2)
            return Refuse(
                QStringLiteral("line %1: a row must be two numbers, t_ms,I_pA").arg(number));
        const std::optional<double> t = text_fields::ParseNumber(cells[0]);
        const std::optional<double> current = text_fields::ParseNumber(cells[1]);
        if (!t || !current)
            return Refuse(
                QStringLiteral("line %1: a row must be two finite numbers, t_ms,I_pA").arg(number));
        if (std::fabs(*t) > ProtocolMaxMagnitude || std::fabs(*current) > ProtocolMaxMagnitude)
            return Refuse(
                QStringLiteral("line %1: times and currents must lie within ±1e6").arg(number));
        // An equal time is refused as well as an earlier one, so no two samples share a time.
        if (!points.empty() && !(*t > points.back().s))
            return Refuse(
                QStringLiteral("line %1: t_ms must increase from row to row").arg(number));
        if (points.size() >= std::size_t(ProtocolMaxWaveformSamples))
            return Refuse(QStringLiteral("line %1: at most %2 samples")
                              .arg(number)
                              .arg(ProtocolMaxWaveformSamples));
        points.push_back({*t, *current});
    }
    if (!headerSeen)
        return Refuse(QStringLiteral("the file is empty: it must begin with \"%1\"")
                          .arg(QLatin1String(WaveformCsvHeader)));
    if (points.size() < 2)
        return Refuse(QStringLiteral("a waveform needs at least two rows"));

    Protocol protocol;
    Epoch epoch;
    epoch.shape = EpochShape::Waveform;
    // Rows at 10, 12 and 15 ms give a start of 10, samples at 0, 2 and 5, and a duration of 5. The
    // duration is read after the shift and before the points are moved away.
    const double first = points.front().s;
    epoch[EpochField::Start].value = first;
    for (WaveformPoint &p : points)
        p.s -= first;
    epoch[EpochField::Duration].value = points.back().s;
    epoch.samples = std::move(points);
    protocol.epochs.push_back(std::move(epoch));
    if (const std::optional<std::string> error = ValidateProtocol(protocol))
        return Refuse(QString::fromStdString(*error));
    ProtocolFileResult r;
    r.protocol = std::move(protocol);
    return r;
}

ProtocolFileResult ReadWaveformCsv(const QString &path)
{
    QString error;
    const std::optional<QByteArray> bytes = ReadLimitedFile(path, MaxProtocolFileBytes, error);
    if (!bytes)
        return Refuse(error);
    ProtocolFileResult r = ParseWaveformCsv(*bytes);
    // The parser knows no file name, so the path is put in front of its message here.
    if (!r.protocol)
        r.error = QStringLiteral("%1: %2").arg(
            QString::fromStdString(QuoteForMessage(QFile::encodeName(path).toStdString())),
            r.error);
    return r;
}
