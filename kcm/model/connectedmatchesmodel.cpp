// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "connectedmatchesmodel.h"

#include "connectedmatchesmodel_p.h"
#include "deviceeventfeed.h"
#include "selectattrdialog_p.h"
#include "udevdevices.h"
#include "utils.h"

#include <vexa/dev.h>
#include <vexa/devicematcher.h>
#include <vexa/rule.h>
#include <vexa/seatdevices.h>
#include <vexa/udevdevices.h>
#include <vexa/udevform.h>

#include <KLocalizedString>

#include <QFont>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <sys/stat.h>

namespace {

std::string text(const QString &value)
{
    return value.toStdString();
}

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

std::list<std::string> expressionTexts(const QList<Expression> &expressions)
{
    std::list<std::string> texts;
    for (const Expression &expression : expressions) {
        texts.push_back(text(expression.toString()));
    }
    return texts;
}

VEXA::Dev record(const Device &device)
{
    VEXA::Dev dev;
    dev.setName(text(device.name()));
    dev.setEnabled(device.enabled());
    dev.setDescription(text(device.description()));
    dev.setUser(text(device.userName()));
    dev.setGroup(text(device.groupName()));
    dev.setMode(device.permissions());
    dev.expressions() = expressionTexts(device.expressions());
    for (const Rule &rule : device.rules()) {
        dev.rules().push_back(text(rule.name()));
    }
    return dev;
}

VEXA::Rule record(const Rule &rule)
{
    VEXA::Rule result;
    result.setName(text(rule.name()));
    result.setEnabled(rule.enabled());
    result.setDescription(text(rule.description()));
    result.expressions() = expressionTexts(rule.expressions());
    return result;
}

QString access(const QString &owner, const QString &group, int mode)
{
    return QStringLiteral("%1:%2 %3").arg(owner, group, QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0')));
}

// What the node has now.
QString accessNow(const std::string &node)
{
    struct stat status;
    if (node.empty() || ::stat(node.c_str(), &status) != 0) {
        return i18nd(Utils::TranslationDomain, "no node");
    }
    const passwd *user = ::getpwuid(status.st_uid);
    const group *group = ::getgrgid(status.st_gid);
    return access(user ? QString::fromLocal8Bit(user->pw_name) : QString::number(status.st_uid),
        group ? QString::fromLocal8Bit(group->gr_name) : QString::number(status.st_gid),
        int(status.st_mode));
}

QString describeLine(const VEXA::DeviceMatcher::Line &line)
{
    if (line.rule.empty()) {
        return i18nd(Utils::TranslationDomain, "Taken first by device %1", text(line.device));
    }
    return i18nd(Utils::TranslationDomain, "Taken first by device %1 through rule %2", text(line.device), text(line.rule));
}

QString seatRoleText(VEXA::SeatDevices::Role role)
{
    switch (role) {
    case VEXA::SeatDevices::Role::Graphics:
        return i18nd(Utils::TranslationDomain, "graphics");
    case VEXA::SeatDevices::Role::Input:
        return i18nd(Utils::TranslationDomain, "input");
    case VEXA::SeatDevices::Role::Sound:
        return i18nd(Utils::TranslationDomain, "sound");
    case VEXA::SeatDevices::Role::None:
        break;
    }
    return QString();
}

// The seat's line for a device: node, role and name; empty for a device of no seat role.
QString seatLine(const VEXA::ConnectedDevice &device)
{
    const VEXA::SeatDevices::Role role = VEXA::SeatDevices::role(device);
    if (role == VEXA::SeatDevices::Role::None) {
        return QString();
    }
    const QString node = text(device.devnode);
    return device.name.empty() ? i18nd(Utils::TranslationDomain, "%1 (%2)", node, seatRoleText(role))
                               : i18nd(Utils::TranslationDomain, "%1 (%2: %3)", node, seatRoleText(role), text(device.name));
}

// The records as the rules file is rendered from them; the maps point into the vectors.
struct Records
{
    std::vector<VEXA::Dev> devices;
    std::vector<VEXA::Rule> rules;
    std::map<std::string, VEXA::Dev *> deviceMap;
    std::map<std::string, VEXA::Rule *> ruleMap;

    // Room for one edited record of each kind, so that adding it moves nothing.
    Records(const QList<Device> &storedDevices, const QList<Rule> &storedRules)
    {
        devices.reserve(storedDevices.size() + 1);
        rules.reserve(storedRules.size() + 1);
        for (const Device &device : storedDevices) {
            devices.push_back(record(device));
        }
        for (const Rule &rule : storedRules) {
            rules.push_back(record(rule));
        }
        for (VEXA::Dev &device : devices) {
            deviceMap[device.name()] = &device;
        }
        for (VEXA::Rule &rule : rules) {
            ruleMap[rule.name()] = &rule;
        }
    }
    Records(const Records &) = delete;
    Records &operator=(const Records &) = delete;
};

bool readConnected(std::vector<VEXA::ConnectedDevice> *devices, std::string *why)
{
    const ConnectedMatchesModelInternal::Reader &reader = ConnectedMatchesModelInternal::reader().get();
    if (reader) {
        return reader(devices, why);
    }
    try {
        *devices = VEXA::UdevDevices::list();
    } catch (const std::exception &e) {
        *why = e.what();
        return false;
    }
    return true;
}

} // namespace

TestHook<ConnectedMatchesModelInternal::Reader> &ConnectedMatchesModelInternal::reader()
{
    static TestHook<Reader> reader;
    return reader;
}

ConnectedMatchesModel::ConnectedMatchesModel(QObject *parent)
    : QAbstractTableModel(parent)
    , connected(new std::vector<VEXA::ConnectedDevice>)
    , matchTimer(new QTimer(this))
    , readTimer(new QTimer(this))
{
    matchTimer->setSingleShot(true);
    connect(matchTimer, &QTimer::timeout, this, &ConnectedMatchesModel::match);
    readTimer->setSingleShot(true);
    readTimer->setInterval(HotplugDelay);
    connect(readTimer, &QTimer::timeout, this, [this] {
        readDevices();
        match();
    });
    const auto onEvent = [this] { readTimer->start(); };
    if (DeviceEventFeed *feed = SelectAttrDialogInternal::eventFeed().get()) {
        connect(feed, &DeviceEventFeed::deviceEvent, this, onEvent);
    } else {
        auto *monitor = new UdevDevices(this);
        connect(monitor, &UdevDevices::deviceEvent, this, onEvent);
    }
    readDevices();
}

ConnectedMatchesModel::~ConnectedMatchesModel()
{
    delete connected;
}

void ConnectedMatchesModel::readDevices()
{
    std::vector<VEXA::ConnectedDevice> devices;
    std::string why;
    readable = readConnected(&devices, &why);
    error = readable ? QString() : text(why);
    *connected = std::move(devices);
}

void ConnectedMatchesModel::setStoredRecords(const QList<Device> &devices, const QList<Rule> &rules)
{
    storedDevices = devices;
    storedRules = rules;
    scheduleMatch(0);
}

void ConnectedMatchesModel::setEditedDevice(const QString &name, const std::optional<Device> &device)
{
    kind = Kind::Device;
    storedName = name;
    editedDevice = device;
    editedRule.reset();
    scheduleMatch(EditDelay);
}

void ConnectedMatchesModel::setEditedRule(const QString &name, const std::optional<Rule> &rule)
{
    kind = Kind::Rule;
    storedName = name;
    editedRule = rule;
    editedDevice.reset();
    scheduleMatch(EditDelay);
}

void ConnectedMatchesModel::scheduleMatch(int delay)
{
    // A later edit restarts the pause: only the last state of a burst of typing is matched.
    matchTimer->start(delay);
}

void ConnectedMatchesModel::matchNow()
{
    if (matchTimer->isActive()) {
        matchTimer->stop();
        match();
    }
}

void ConnectedMatchesModel::match()
{
    QList<Row> found;
    State state = State::NothingMatches;
    QString reason;

    // The records as the rules file would be rendered from them, the edited one in place.
    Records records(storedDevices, storedRules);
    std::vector<VEXA::Dev> &devices = records.devices;
    std::vector<VEXA::Rule> &rules = records.rules;
    std::map<std::string, VEXA::Dev *> &deviceMap = records.deviceMap;
    std::map<std::string, VEXA::Rule *> &ruleMap = records.ruleMap;

    VEXA::DeviceMatcher::RecordKind recordKind = VEXA::DeviceMatcher::RecordKind::Device;
    std::string name;
    if (kind == Kind::Device && editedDevice) {
        devices.push_back(record(*editedDevice));
        deviceMap = VEXA::DeviceMatcher::withEdited(deviceMap, text(storedName), &devices.back());
        name = devices.back().name();
        state = editedDevice->enabled() ? State::NothingMatches : State::Disabled;
        // A device the renderer leaves out (say, its linked rules are none of them in force)
        // takes nothing, and is not restricted either: that is worth more than "no match".
        const VEXA::UdevForm::DeviceLines lines = VEXA::UdevForm::deviceLines(devices.back(), ruleMap);
        if (state == State::NothingMatches && lines.lineRules.empty()) {
            state = State::NoLine;
            reason = text(lines.uncontrolled);
        }
    } else if (kind == Kind::Rule && editedRule) {
        rules.push_back(record(*editedRule));
        ruleMap = VEXA::DeviceMatcher::withEdited(ruleMap, text(storedName), &rules.back());
        recordKind = VEXA::DeviceMatcher::RecordKind::Rule;
        name = rules.back().name();
        const bool linked = !name.empty() && std::any_of(deviceMap.cbegin(), deviceMap.cend(), [&name](const auto &entry) {
            const std::list<std::string> &linkedRules = entry.second->rules();
            return std::find(linkedRules.cbegin(), linkedRules.cend(), name) != linkedRules.cend();
        });
        state = !editedRule->enabled() ? State::Disabled : linked ? State::NothingMatches : State::NotLinked;
    } else {
        state = kind == Kind::None ? State::NothingMatches : State::Incomplete;
    }

    if (!readable) {
        state = State::Unreadable;
    } else if (state == State::NothingMatches) {
        const VEXA::DeviceMatcher matcher = VEXA::DeviceMatcher::fromRecords(deviceMap, ruleMap);
        for (const VEXA::DeviceMatcher::Take &take : matcher.takes(recordKind, name, *connected)) {
            const VEXA::ConnectedDevice &device = *take.device;
            const VEXA::DeviceMatcher::Line &line = *take.decision.line;
            Row row;
            row.subsystem = device.levels.empty() ? QString() : text(device.levels.front().subsystem);
            row.node = text(device.devnode);
            row.name = text(device.name);
            row.now = accessNow(device.devnode);
            row.applied = access(text(line.owner), text(line.group), line.mode);
            row.differs = row.now != row.applied;
            if (!take.taken) {
                row.note = describeLine(line);
            }
            row.seat = seatLine(device);
            found.append(row);
        }
        std::stable_sort(
            found.begin(), found.end(), [](const Row &a, const Row &b) { return a.subsystem != b.subsystem ? a.subsystem < b.subsystem : a.node < b.node; });
        state = found.isEmpty() ? State::NothingMatches : State::Matching;
    }

    beginResetModel();
    rows = found;
    current = state;
    noLine = reason;
    endResetModel();
    Q_EMIT matched();
}

ConnectedMatchesModel::State ConnectedMatchesModel::state() const
{
    return current;
}

QString ConnectedMatchesModel::readError() const
{
    return error;
}

QString ConnectedMatchesModel::noLineReason() const
{
    return noLine;
}

QStringList ConnectedMatchesModel::storedSeatDevices(const QList<Device> &devices, const QList<Rule> &rules)
{
    std::vector<VEXA::ConnectedDevice> connected;
    std::string why;
    if (!readConnected(&connected, &why)) {
        return QStringList();
    }
    const Records records(devices, rules);
    const VEXA::DeviceMatcher matcher = VEXA::DeviceMatcher::fromRecords(records.deviceMap, records.ruleMap);
    QStringList seat;
    for (const VEXA::ConnectedDevice &device : connected) {
        const QString line = seatLine(device);
        if (!line.isEmpty() && matcher.decide(device).line) {
            seat.append(line);
        }
    }
    seat.sort();
    return seat;
}

QStringList ConnectedMatchesModel::seatDevices() const
{
    QStringList seat;
    for (const Row &row : rows) {
        if (!row.seat.isEmpty()) {
            seat.append(row.seat);
        }
    }
    return seat;
}

int ConnectedMatchesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

int ConnectedMatchesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ConnectedMatchesModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return QVariant();
    }
    const Row &row = rows.at(index.row());
    if (role == SeatRoleRole) {
        return !row.seat.isEmpty();
    }
    if (role == Qt::FontRole && index.column() == AppliedColumn && row.differs) {
        // What the change alters stands out.
        QFont font;
        font.setBold(true);
        return font;
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) {
        return QVariant();
    }
    switch (index.column()) {
    case SubsystemColumn:
        return row.subsystem;
    case NodeColumn:
        return row.node;
    case NameColumn:
        return row.name;
    case NowColumn:
        return row.now;
    case AppliedColumn:
        return row.applied;
    case NoteColumn:
        return row.note;
    }
    return QVariant();
}

QVariant ConnectedMatchesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QVariant();
    }
    switch (section) {
    case SubsystemColumn:
        return i18nd(Utils::TranslationDomain, "Subsystem");
    case NodeColumn:
        return i18nd(Utils::TranslationDomain, "Device node");
    case NameColumn:
        return i18nd(Utils::TranslationDomain, "Name");
    case NowColumn:
        return i18nd(Utils::TranslationDomain, "Now");
    case AppliedColumn:
        return i18nd(Utils::TranslationDomain, "After Apply");
    case NoteColumn:
        return i18nd(Utils::TranslationDomain, "Note");
    }
    return QVariant();
}
