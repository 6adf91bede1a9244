// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The batch mode run in this process, as the batch tests drive it: the arguments in, the exit
// code and both streams out.

#include "Batch.h"

#include <QByteArray>
#include <QStringList>

#include <sstream>
#include <string>
#include <vector>

struct BatchResult
{
    int code;
    std::string out;
    std::string err;
};

inline BatchResult Batch(const QStringList &args)
{
    std::vector<std::string> list;
    for (const QString &arg : args)
        list.push_back(arg.toStdString());
    std::ostringstream out;
    std::ostringstream err;
    const int code = RunBatch(list, out, err);
    return {code, out.str(), err.str()};
}

// The same with the streams as bytes, for tests that take them apart with Qt.
struct BatchBytes
{
    int code;
    QByteArray out;
    QByteArray err;
};

inline BatchBytes BatchAsBytes(const QStringList &args)
{
    const BatchResult result = Batch(args);
    return {result.code, QByteArray::fromStdString(result.out),
            QByteArray::fromStdString(result.err)};
}
