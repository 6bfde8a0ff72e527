// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "device.h"
#include "rule.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace VEXA {
struct ConnectedDevice;
}
class QTimer;

// The connected devices that the record being edited would take, decided as udevd would from
// the stored records with the edited one in place: for a device its own lines (one per linked
// rule), for a rule the lines of every device that links it. One row per device: subsystem,
// node, readable name, the owner, group and mode the node has now and those it would get,
// and, when an earlier line of another record takes the device first, which one.
//
// Edits are matched after a short pause, not on every keystroke; devices plugged in or
// removed (udev's monitor) are read anew after their burst of events. Everything runs in
// this process, from the records it was given: no request goes to the helper.
class ConnectedMatchesModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        SubsystemColumn = 0,
        NodeColumn,
        NameColumn,
        NowColumn,
        AppliedColumn,
        NoteColumn,
        ColumnCount,
    };

    // Why the list is what it is.
    enum class State {
        Matching, // at least one row
        NothingMatches, // no connected device matches
        Incomplete, // the expressions cannot be read yet (an empty value or key)
        NotLinked, // a rule that no device links takes nothing
        Disabled, // a disabled record takes nothing
        NoLine, // the rules file would get no line for the device (see noLineReason())
        Unreadable, // the connected devices could not be read
    };
    Q_ENUM(State)

    // The device's own: whether it takes a device of the graphical seat.
    static constexpr int SeatRoleRole = Qt::UserRole + 1;

    // Pauses before matching an edit, and after the last of a burst of udev events.
    static constexpr int EditDelay = 300;
    static constexpr int HotplugDelay = 500;

    explicit ConnectedMatchesModel(QObject *parent = nullptr);
    ~ConnectedMatchesModel() override;

    // The records as stored; a device's linked rules are found by name among the rules.
    void setStoredRecords(const QList<Device> &devices, const QList<Rule> &rules);
    // The record being edited, in place of the one stored as storedName (a new record: empty).
    // Nothing: its expressions cannot be read yet. Matched after EditDelay.
    void setEditedDevice(const QString &storedName, const std::optional<Device> &device);
    void setEditedRule(const QString &storedName, const std::optional<Rule> &rule);

    // Matches a pending edit at once (Apply cannot wait for the pause).
    void matchNow();

    State state() const;
    // Why the connected devices could not be read, for State::Unreadable.
    QString readError() const;
    // Why the edited device would get no line, as the renderer says it, for State::NoLine.
    QString noLineReason() const;

    // The devices of the graphical seat among the rows, one readable line each: node,
    // what it is for the seat, and its name.
    QStringList seatDevices() const;

    // The devices of the graphical seat that the records take as stored (what switching
    // device control on gives them), read and matched at once; lines as seatDevices() gives.
    static QStringList storedSeatDevices(const QList<Device> &devices, const QList<Rule> &rules);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // The rows or the state have been decided anew.
    void matched();

private:
    struct Row
    {
        QString subsystem;
        QString node;
        QString name;
        QString now;
        QString applied;
        QString note;
        bool differs = false;
        QString seat; // the seat line for seatDevices(); empty for other devices
    };

    void readDevices();
    void match();
    void scheduleMatch(int delay);

    enum class Kind { None, Device, Rule };
    Kind kind = Kind::None;
    QString storedName;
    QList<Device> storedDevices;
    QList<Rule> storedRules;
    std::optional<Device> editedDevice;
    std::optional<Rule> editedRule;

    std::vector<VEXA::ConnectedDevice> *connected;
    QString error;
    QString noLine;
    bool readable = false;
    QList<Row> rows;
    State current = State::NothingMatches;
    QTimer *matchTimer;
    QTimer *readTimer;
};
