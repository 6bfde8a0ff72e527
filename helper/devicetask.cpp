// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "devicetask.h"
#include "devicerules_helper_debug.h"
#include "helpertools.h"

#include <vexa/devicesfile.h>
#include <vexa/loadeditems.h>
#include <vexa/rulesfile.h>
#include <vexa/udevform.h>

#include <KLocalizedString>

namespace {
std::string toText(const QVariant &value)
{
    return value.toString().toUtf8().toStdString();
}
} // namespace

DeviceTask::DeviceTask(const QVariantMap &args, Utils::TaskId id)
    : AbstractTask(args, id)
{
    if (checkArguments()) {
        fillDevice();
    } else {
        setInvalidValues();
    }
}

DeviceTask::~DeviceTask() = default;

QVariant DeviceTask::argument(Utils::ParameterId id) const
{
    if (!Utils::isDeviceParameter(id)) {
        return QVariant();
    }
    return arguments.value(Utils::argumentById(id));
}

void DeviceTask::fillDevice()
{
    using Id = Utils::ParameterId;

    device.setEnabled(argument(Id::Enabled).toBool());
    // The record always bears the new name; an update replaces the old one with it.
    device.setName(toText(argument(Id::NewName)));
    device.setUser(toText(argument(Id::Username)));
    device.setGroup(toText(argument(Id::Groupname)));
    device.setDescription(toText(argument(Id::Description)));
    device.setMode(argument(Id::Permissions).toInt());
    device.setSuccAudit(static_cast<unsigned int>(argument(Id::SuccessAudit).toInt()));
    device.setFailAudit(static_cast<unsigned int>(argument(Id::FailedAudit).toInt()));
    if (macEnabled()) {
        device.setLev(static_cast<unsigned char>(argument(Id::MacLevel).toInt() & 0xff));
        device.setCat(static_cast<unsigned long>(static_cast<quint64>(argument(Id::MacCategories).toLongLong())));
        macAttributesFilled = true;
    }

    const QStringList expressions = argument(Id::Expressions).toStringList();
    for (const QString &expression : expressions) {
        device.expressions().push_back(expression.toUtf8().toStdString());
    }
    const QStringList rules = argument(Id::Rules).toStringList();
    for (const QString &rule : rules) {
        device.rules().push_back(rule.toUtf8().toStdString());
    }
}

void DeviceTask::execute()
{
    runOperation([this] {
        switch (taskId) {
        case Utils::TaskId::AddDevice:
            addDevice();
            break;
        case Utils::TaskId::UpdateDevice:
            updateDevice();
            break;
        case Utils::TaskId::RemoveDevice:
            removeDevice();
            break;
        default:
            break;
        }
    });
}

// A device's lines follow from its own record and the rules, which a device task leaves as
// they are: only the record it stores can lose its line, a removal takes none away. Before an
// add its name is free, as before a rename the new name is, or the change fails. So no
// device but that record needs reading, which at thousands of devices is most of a request.
std::optional<std::map<std::string, std::string>> DeviceTask::uncontrolledNow(bool changed)
{
    try {
        const VEXA::Dev *record = nullptr;
        if (changed) {
            record = taskId == Utils::TaskId::RemoveDevice ? nullptr : &device;
        } else if (taskId == Utils::TaskId::UpdateDevice) {
            record = storedRecord();
        }
        std::map<std::string, std::string> uncontrolled;
        if (!record || !record->isEnabled()) {
            return uncontrolled;
        }
        const VEXA::LoadedItems rules(VEXA::RulesFile::instance());
        std::string why = VEXA::UdevForm::deviceLines(*record, rules.items()).uncontrolled;
        if (!why.empty()) {
            uncontrolled.emplace(record->name(), std::move(why));
        }
        return uncontrolled;
    } catch (const std::exception &e) {
        qCWarning(DEVICERULES_HELPER) << "Cannot read the database to see whether the device is controlled:" << e.what();
        return std::nullopt;
    }
}

const VEXA::Dev *DeviceTask::storedRecord()
{
    if (!storedRead) {
        if (const auto found = VEXA::DevicesFile::instance().find(toText(argument(Utils::ParameterId::DeviceName)))) {
            stored = *found;
        }
        storedRead = true;
    }
    return stored ? &*stored : nullptr;
}

void DeviceTask::addDevice()
{
    VEXA::DevicesFile::instance().add(device);
}

void DeviceTask::updateDevice()
{
    // The name the record had when the editor was opened.
    const std::string name = toText(argument(Utils::ParameterId::DeviceName));
    if (!macAttributesFilled) {
        keepStoredMacAttributes();
    }
    // The labels put back are part of the line: the library checks the record it stores.
    VEXA::DevicesFile::instance().update(name, device);
}

// While MAC is off the module neither shows nor sends a device's MAC level and
// categories; replacing the record must not reset the labels it already carries.
void DeviceTask::keepStoredMacAttributes()
{
    if (const VEXA::Dev *old = storedRecord()) {
        device.setLev(old->lev());
        device.setCat(old->cat());
    }
}

void DeviceTask::removeDevice()
{
    const QString name = arguments.value(Utils::taskById(Utils::TaskId::RemoveDevice)).toString();
    if (name.isNull()) {
        setInvalidValues();
        return;
    }
    VEXA::DevicesFile::instance().remove(name.toUtf8().toStdString());
}
