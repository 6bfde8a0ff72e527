// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "unlisteddevicesclient.h"

#include "protocol.h"

#include <KAuth/Action>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

const QString UnlistedDevicesClient::Allow = QStringLiteral("allow");
const QString UnlistedDevicesClient::Storage = QStringLiteral("storage");
const QString UnlistedDevicesClient::Usb = QStringLiteral("usb");

namespace {

KAuthRunner::Result ask(QLatin1String key)
{
    KAuth::Action action = KAuthRunner::accessAction();
    action.addArgument(key, QVariant());
    KAuthRunner::addLocaleArgs(action);
    return KAuthRunner::execute(action);
}

} // namespace

QString UnlistedDevicesClient::setting(QString *error)
{
    const KAuthRunner::Result result = ask(Protocol::GetUnlistedDevices);
    const QString word = result.data.value(Protocol::UnlistedDevices).toString();
    if (result.errorCode != 0) {
        *error = KAuthRunner::failureDetails(result);
        return QString();
    }
    if (word != Allow && word != Storage && word != Usb) {
        *error = QStringLiteral("the reply named no setting");
        return QString();
    }
    return word;
}

bool UnlistedDevicesClient::connected(QList<ConnectedDevice> *devices, QString *error)
{
    const KAuthRunner::Result result = ask(Protocol::ListUnlistedDevices);
    if (result.errorCode != 0) {
        *error = KAuthRunner::failureDetails(result);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(result.data.value(Protocol::UnlistedConnected).toString().toUtf8(), &parseError);
    if (!document.isArray()) {
        *error = parseError.errorString();
        return false;
    }
    devices->clear();
    const QJsonArray entries = document.array();
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        ConnectedDevice device;
        device.kind = entry.value(QLatin1String("kind")).toString();
        device.syspath = entry.value(QLatin1String("syspath")).toString();
        device.node = entry.value(QLatin1String("node")).toString();
        device.vendor = entry.value(QLatin1String("vendor")).toString();
        device.model = entry.value(QLatin1String("model")).toString();
        device.serial = entry.value(QLatin1String("serial")).toString();
        device.recordName = entry.value(QLatin1String("record")).toObject().value(QLatin1String("name")).toString();
        device.problem = entry.value(QLatin1String("problem")).toString();
        devices->append(device);
    }
    return true;
}

KAuthRunner::Result UnlistedDevicesClient::apply(const QString &setting, const QStringList &keep, int confirmWithin)
{
    KAuth::Action action = KAuthRunner::changeAction();
    action.addArgument(Protocol::SetUnlistedDevices, setting);
    if (!keep.isEmpty()) {
        action.addArgument(Protocol::KeepConnected, keep);
    }
    if (confirmWithin > 0) {
        action.addArgument(Protocol::ConfirmWithin, confirmWithin);
    }
    KAuthRunner::addLocaleArgs(action);
    return KAuthRunner::execute(action);
}
