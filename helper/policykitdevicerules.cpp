// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "policykitdevicerules.h"
#include "helpertools.h"
#include "kauthinternals.h"
#include "protocol.h"
#include "requestscreen.h"
#include "switchconfirmtools.h"
#include "tasks.h"
#include "unlistedtools.h"
#include "utils.h"

#include <filehelpers/filehelpers.h>

#include <KLocalizedString>

#include <QDynamicPropertyChangeEvent>
#include <QRegularExpression>
#include <QTimer>

#include <clocale>
#include <memory>

namespace {
// Locale names become parts of catalog paths and the tools' environment: accept only
// names like de_DE.UTF-8 or sr_RS@latin, nothing that could name a file or directory.
bool isPlainLocaleName(const QString &name)
{
    const QByteArray bytes = name.toUtf8();
    return FileHelpers::isPlainLocaleName(std::string(bytes.constData(), size_t(bytes.size())));
}

ActionReply noArgumentsReply()
{
    ActionReply reply = ActionReply::HelperErrorReply();
    reply.setErrorDescription(ki18nd(Utils::TranslationDomain, "No arguments.").toString());
    return reply;
}
} // namespace

PolicyKitDeviceRules::PolicyKitDeviceRules(QObject *parent)
    : QObject(parent)
{
}

bool PolicyKitDeviceRules::event(QEvent *event)
{
    if (event->type() == QEvent::DynamicPropertyChange
        && static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == KAuthInternals::IdleTimerProperty) {
        auto *idleTimer = property(KAuthInternals::IdleTimerProperty).value<QTimer *>();
        m_watchdog.watch(idleTimer);
        // helperMain hands the timer over once it has registered KAuth's bus interface.
        RequestScreen::install(idleTimer);
    }
    return QObject::event(event);
}

void PolicyKitDeviceRules::applyLocale(const QVariantMap &args)
{
    QStringList languages;
    const QStringList requested = args.value(Protocol::Languages).toStringList();
    for (const QString &language : requested) {
        if (isPlainLocaleName(language)) {
            languages.append(language);
        }
    }

    const QString requestedLc = args.value(Protocol::LcMessages).toString();
    const QByteArray lc = isPlainLocaleName(requestedLc) ? requestedLc.toUtf8() : QByteArray();

    setlocale(LC_ALL, lc.constData());
    qputenv("LC_ALL", lc);
    KLocalizedString::setLanguages(languages);
}

ActionReply PolicyKitDeviceRules::access(const QVariantMap &args)
{
    const AuthorizationWatchdog::SlotScope inSlot(m_watchdog);
    return withRequestId(args, &PolicyKitDeviceRules::answerAccess);
}

ActionReply PolicyKitDeviceRules::change(const QVariantMap &args)
{
    const AuthorizationWatchdog::SlotScope inSlot(m_watchdog);
    return withRequestId(args, &PolicyKitDeviceRules::answerChange);
}

ActionReply PolicyKitDeviceRules::withRequestId(const QVariantMap &args, ActionReply (PolicyKitDeviceRules::*answer)(const QVariantMap &))
{
    // The identifier is no argument of the request: without it the request is answered
    // exactly as it would be (an otherwise empty map still has "No arguments.").
    QVariantMap request = args;
    const QVariant requestId = request.take(Protocol::RequestId);
    ActionReply reply = (this->*answer)(request);
    // KAuth sends every reply to every caller of the same action; the identifier lets a
    // caller take only its own. Copied as sent, on a success and on an error alike.
    if (requestId.userType() == QMetaType::QString) {
        reply.addData(Protocol::RequestId, requestId);
    }
    return reply;
}

ActionReply PolicyKitDeviceRules::answerAccess(const QVariantMap &args)
{
    ActionReply reply;
    applyLocale(args);

    if (args.isEmpty()) {
        return noArgumentsReply();
    }
    if (args.contains(Protocol::MacCheckEnabled)) {
        reply.setData({{Protocol::Enabled, HelperTools::isMacEnabled()}});
        return reply;
    }
    if (args.contains(Protocol::GetDeviceControlMode)) {
        reply = HelperTools::readDeviceControlMode();
    }
    // Asked on their own: a failure of one must not come with data of another.
    if (args.contains(Protocol::GetUnlistedDevices)) {
        return HelperTools::withAnswer(reply, UnlistedTools::readSetting());
    }
    if (args.contains(Protocol::ListUnlistedDevices)) {
        return HelperTools::withAnswer(reply, UnlistedTools::listConnected());
    }
    return reply;
}

ActionReply PolicyKitDeviceRules::answerChange(const QVariantMap &args)
{
    ActionReply reply;
    applyLocale(args);

    if (args.contains(Protocol::SetDeviceControlMode)) {
        const QVariant mode = args.value(Protocol::SetDeviceControlMode);
        // "off", "" or null must not switch anything, least of all device control off.
        if (!AbstractTask::isBoolean(mode)) {
            reply = ActionReply::HelperErrorReply();
            reply.setErrorDescription(AbstractTask::invalidValuesText());
            return reply;
        }
        return HelperTools::writeDeviceControlMode(mode.toBool());
    }

    if (SwitchConfirmTools::handles(args)) {
        SwitchConfirmTools::answer(reply, args);
        return reply;
    }

    if (args.contains(Protocol::SetUnlistedDevices)) {
        return UnlistedTools::writeSetting(args.value(Protocol::SetUnlistedDevices), args.value(Protocol::KeepConnected), args.value(Protocol::ConfirmWithin));
    }

    // Add, update or remove of a device or a rule; the task has checked its arguments.
    const std::unique_ptr<AbstractTask> task(createTask(args));
    if (!task) {
        return noArgumentsReply();
    }
    task->execute();

    const TaskResult result = task->result();
    if (!result.errorText.isEmpty()) {
        reply = ActionReply::HelperErrorReply();
        reply.setErrorDescription(result.errorText);
    }
    // Failed commits are reported beside either outcome.
    if (!result.warnings.isEmpty()) {
        reply.addData(Protocol::Warnings, result.warnings.join(QLatin1Char('\n')));
    }
    result.commitOutput.addTo(reply);
    return reply;
}
