// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "abstracttask.h"
#include "devicerules_helper_debug.h"
#include "helpertools.h"
#include "toolrun.h"

#include <vexa/devicesfile.h>
#include <vexa/loadeditems.h>
#include <vexa/rulesfile.h>
#include <vexa/udevform.h>

#include <KLocalizedString>

#include <QMetaEnum>

#include <exception>

namespace {
bool hasValue(const QVariantMap &args, const QString &key)
{
    const auto it = args.constFind(key);
    return it != args.constEnd() && it->isValid();
}
} // namespace

bool AbstractTask::isBoolean(const QVariant &value)
{
    return value.userType() == QMetaType::Bool;
}

AbstractTask::AbstractTask(const QVariantMap &args, Utils::TaskId id)
    : arguments(args)
    , taskId(id)
{
}

AbstractTask::~AbstractTask() = default;

TaskResult AbstractTask::result() const
{
    return taskResult;
}

Utils::TaskId AbstractTask::id() const
{
    return taskId;
}

bool AbstractTask::checkArguments() const
{
    // A removal needs no parameters; a removal key beside an add or update exempts nothing,
    // or a partial record would replace the stored one.
    const QMetaEnum parameters = Utils::staticMetaObject.enumerator(Utils::staticMetaObject.indexOfEnumerator("ParameterId"));
    const int kind = static_cast<int>(taskId) & ~2;
    if (kind != 0 && kind != 1) {
        return true;
    }
    const bool deviceKind = kind == 0;

    for (int i = 0; i < parameters.keyCount(); ++i) {
        const auto id = static_cast<Utils::ParameterId>(i);
        bool counts = deviceKind ? Utils::isDeviceParameter(id) : Utils::isRuleParameter(id);
        if (counts && deviceKind && (id == Utils::ParameterId::MacLevel || id == Utils::ParameterId::MacCategories)) {
            // The MAC pair is required exactly while MAC is on.
            counts = macEnabled();
        }
        if (counts && !hasValue(arguments, Utils::argumentById(id))) {
            return false;
        }
        // A map, a text or a number converts to some flag without a word; only a flag is one.
        if (counts && id == Utils::ParameterId::Enabled && !isBoolean(arguments.value(Utils::argumentById(id)))) {
            return false;
        }
    }
    return true;
}

bool AbstractTask::macEnabled() const
{
    if (!m_macEnabled) {
        m_macEnabled = HelperTools::isMacEnabled();
    }
    return *m_macEnabled;
}

QString AbstractTask::commitChanges()
{
    const QString program = HelperTools::adminToolPath();
    // The summary document tells the devices of the seat and the count of devices reached.
    const QStringList commandArguments{QStringLiteral("commit"), QStringLiteral("--json")};

    const ToolRun run(program, commandArguments, HelperTools::toolTimeoutMs(), QIODevice::ReadOnly);
    if (!run.started()) {
        return ki18nd(Utils::TranslationDomain, "Process: %1 %2 Not started. Error: %3.")
            .subs(program)
            .subs(commandArguments.join(QLatin1Char(' ')))
            .subs(run.errorString())
            .toString();
    }
    if (!run.exitedNormally()) {
        return ki18nd(Utils::TranslationDomain, "Process: %1 %2 Not finished. Error: %3.")
            .subs(program)
            .subs(commandArguments.join(QLatin1Char(' ')))
            .subs(run.errorString())
            .toString();
    }
    if (run.exitCode() != 0) {
        qCWarning(DEVICERULES_HELPER) << "Commit tool ended with exit code" << run.exitCode();
        return ki18nd(Utils::TranslationDomain, "Process: %1 %2 ended with exit code: %3. %4")
            .subs(program)
            .subs(commandArguments.join(QLatin1Char(' ')))
            .subs(run.exitCode())
            .subs(QString::fromLocal8Bit(run.standardError()))
            .toString();
    }
    // A commit can succeed without reaching a device: udevd not running, change events
    // that could not be sent. The tool says so; the module shows it.
    taskResult.commitOutput = CommitOutput::read(run.standardOutput(), run.standardError());
    return QString();
}

void AbstractTask::setInvalidValues()
{
    taskResult.success = false;
    taskResult.errorText = invalidValuesText();
    taskResult.warnings.clear();
}

QString AbstractTask::invalidValuesText()
{
    return ki18nd(Utils::TranslationDomain, "There are invalid values.").toString();
}

std::optional<std::map<std::string, std::string>> AbstractTask::uncontrolledDevices()
{
    try {
        const VEXA::LoadedItems rules(VEXA::RulesFile::instance());
        const VEXA::LoadedItems devices(VEXA::DevicesFile::instance());
        // As the lines would be with device control on: the database decides which devices
        // they restrict, the switch only whether they are written.
        std::map<std::string, std::string> uncontrolled;
        VEXA::UdevForm::RuleIndex index(rules.items());
        VEXA::UdevForm::DeviceLines lines;
        for (const auto &[name, device] : devices.items()) {
            if (!device || !device->isEnabled()) {
                continue;
            }
            VEXA::UdevForm::deviceLines(*device, &index, &lines);
            if (!lines.uncontrolled.empty()) {
                uncontrolled.emplace(name, std::move(lines.uncontrolled));
            }
        }
        return uncontrolled;
    } catch (const std::exception &e) {
        qCWarning(DEVICERULES_HELPER) << "Cannot read the database to see which devices are controlled:" << e.what();
        return std::nullopt;
    }
}

std::optional<std::map<std::string, std::string>> AbstractTask::uncontrolledNow(bool)
{
    return uncontrolledDevices();
}

void AbstractTask::runOperation(const std::function<void()> &operation)
{
    if (taskResult.success) {
        // A change can take a device's last line away without any record being refused
        // (its last linked rule disabled or removed, a misspelled rule linked); the reply
        // names every enabled device that this change left without a line.
        const auto uncontrolledBefore = uncontrolledNow(false);
        try {
            operation();
        } catch (const std::exception &e) {
            taskResult.success = false;
            taskResult.errorText = QString::fromLocal8Bit(e.what());
            taskResult.warnings.clear();
        }
        const auto uncontrolledAfter = taskResult.success && uncontrolledBefore ? uncontrolledNow(true) : std::nullopt;
        if (uncontrolledAfter) {
            for (const auto &[name, why] : *uncontrolledAfter) {
                if (uncontrolledBefore->count(name) == 0) {
                    taskResult.warnings.append(ki18nd(Utils::TranslationDomain, "Device \"%1\" is not controlled, it gets no rule line: %2")
                                                   .subs(QString::fromUtf8(name.data(), int(name.size())))
                                                   .subs(QString::fromUtf8(why.data(), int(why.size())))
                                                   .toString());
                }
            }
        }
    }

    const QString commitWarning = commitChanges();
    if (!commitWarning.isEmpty()) {
        taskResult.warnings.append(commitWarning);
    }
}
