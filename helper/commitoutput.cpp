// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "commitoutput.h"

#include "protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

CommitOutput CommitOutput::read(const QByteArray &standardOutput, const QByteArray &standardError)
{
    CommitOutput output;
    output.problems = QString::fromLocal8Bit(standardError).trimmed();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(standardOutput, &error);
    const QJsonObject summary = document.object();
    if (error.error != QJsonParseError::NoError || !summary.value(QLatin1String("notices")).isString()) {
        output.notices = QString::fromLocal8Bit(standardOutput).trimmed();
        return output;
    }
    output.notices = summary.value(QLatin1String("notices")).toString().trimmed();
    output.udevNotRunning = summary.value(QLatin1String("udev")).toString() == QLatin1String("not_running");
    const QJsonValue reached = summary.value(QLatin1String("reached"));
    if (reached.isDouble() && reached.toDouble() >= 0) {
        output.reached = reached.toInt();
    }
    // Only the fields the module reads, written anew: the reply carries nothing else.
    QJsonArray seat;
    const QJsonArray listed = summary.value(QLatin1String("seat_devices")).toArray();
    for (const QJsonValue &entry : listed) {
        const QJsonObject device = entry.toObject();
        QJsonObject copy;
        for (const char *field : {"node", "syspath", "role", "name", "device", "rule"}) {
            const QJsonValue value = device.value(QLatin1String(field));
            copy.insert(QLatin1String(field), value.isString() ? value : QJsonValue());
        }
        seat.append(copy);
    }
    if (!seat.isEmpty()) {
        output.seatDevices = QString::fromUtf8(QJsonDocument(seat).toJson(QJsonDocument::Compact));
    }
    return output;
}

void CommitOutput::addTo(KAuth::ActionReply &reply) const
{
    if (!notices.isEmpty()) {
        reply.addData(Protocol::CommitNotices, notices);
    }
    if (!problems.isEmpty()) {
        reply.addData(Protocol::CommitProblems, problems);
    }
    if (!seatDevices.isEmpty()) {
        reply.addData(Protocol::SeatDevices, seatDevices);
    }
    if (reached) {
        reply.addData(Protocol::CommitReached, *reached);
    }
    if (udevNotRunning) {
        reply.addData(Protocol::UdevNotRunning, true);
    }
}
