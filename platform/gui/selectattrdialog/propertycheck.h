// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

// Whether a udev property can become an ENV{name}=="value" expression. The stored text form
// of an expression takes its value as one word, and udev reads quotes, backslashes, '%' and
// '$' in a rule value itself, so such values would match something else than what was shown.
// udev also reads '*', '?' and '[' as wildcards: the expression takes such a value with each
// of them in a set of its own, so that it matches only the value shown. '|' cannot be written
// so, as udev splits a value into alternatives on it before anything else.
class PropertyCheck
{
public:
    // Empty when the pair is usable, else a translated sentence saying why not.
    static QString problem(const QByteArray &name, const QByteArray &value);

    // The value as the expression matches it, "DATA*" as "DATA[*]"; only for usable pairs.
    static QString matchValue(const QString &value);
};
