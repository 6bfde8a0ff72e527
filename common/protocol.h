// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QLatin1String>

// The request keys and reply keys that are not task or parameter keys (those are Utils'),
// and the time limits both sides agree on. The module and the helper use only these
// constants, so that a key is spelt in exactly one place.
namespace Protocol {
// A key from a string literal, constant with every compiler: the const char * constructor
// needs strlen, which only some compilers evaluate at compile time.
template<int N>
constexpr QLatin1String key(const char (&text)[N])
{
    return QLatin1String(text, N - 1);
}

// Locale arguments, sent with most requests and applied by the helper first.
constexpr QLatin1String Languages = key("languages");
constexpr QLatin1String LcMessages = key("lcmessages");

// Query and mode keys; only the presence of the query keys counts.
constexpr QLatin1String MacCheckEnabled = key("mac_check_enabled");
constexpr QLatin1String GetDeviceControlMode = key("get_device_control_mode");
constexpr QLatin1String SetDeviceControlMode = key("set_device_control_mode");
// What devices that no record lists get: "allow", "storage" or "usb". The setting is read
// with the first key (reply: UnlistedDevices), the storage and USB devices connected now that
// no record lists with the second (reply: UnlistedConnected, the JSON list of
// "vexa-adm unlisted --list-connected --json"), and switched with the third, optionally with
// KeepConnected: the sysfs paths of connected devices to create records for in the same commit.
constexpr QLatin1String GetUnlistedDevices = key("get_unlisted_devices");
constexpr QLatin1String ListUnlistedDevices = key("list_unlisted_devices");
constexpr QLatin1String SetUnlistedDevices = key("set_unlisted_devices");
constexpr QLatin1String KeepConnected = key("keep_connected");

// Switches that undo themselves unless confirmed in time: EnableDeviceControlWithin switches
// device control on (the value: the seconds, an int from 1 to ConfirmWithinMaxSeconds), and
// ConfirmWithin (the same) goes with SetUnlistedDevices to storage or usb. The undo waits on
// the root side. ConfirmSwitch keeps the switch and RevertSwitch undoes it now; both name it
// with SwitchDeviceControl or SwitchUnlistedDevices. A confirmation is answered with
// SwitchKept: false when the time had run out and the switch was undone.
constexpr QLatin1String EnableDeviceControlWithin = key("enable_device_control_within");
constexpr QLatin1String ConfirmWithin = key("confirm_within");
constexpr QLatin1String ConfirmSwitch = key("confirm_switch");
constexpr QLatin1String RevertSwitch = key("revert_switch");
constexpr QLatin1String SwitchDeviceControl = key("device_control");
constexpr QLatin1String SwitchUnlistedDevices = key("unlisted_devices");
// The time the module gives the user, and the longest the administration tool accepts.
constexpr int ConfirmWithinSeconds = 30;
constexpr int ConfirmWithinMaxSeconds = 600;

// A fresh text per request; the helper copies it into the data of every reply to that
// request, so that a caller can tell its own reply from one meant for another request.
constexpr QLatin1String RequestId = key("request_id");

// Reply data.
constexpr QLatin1String State = key("state");
constexpr QLatin1String Enabled = key("enabled");
constexpr QLatin1String Warnings = key("warnings");
constexpr QLatin1String UnlistedDevices = key("unlisted_devices");
constexpr QLatin1String UnlistedConnected = key("unlisted_connected");
constexpr QLatin1String SwitchKept = key("switch_kept");
// With the reply to a switch that waits for its confirmation: the milliseconds of its window
// left when the helper answered (an int). The window starts when the tool switches, after the
// authorization, which may have waited for a password.
constexpr QLatin1String ConfirmMsLeft = key("confirm_ms_left");
// What the administration tool's commit or switch wrote although it succeeded: on its
// standard output (udevd not running: the rules apply when it starts) and on its standard
// error (records skipped, udev not reloaded, change events not sent). Present only when
// the tool wrote something there.
constexpr QLatin1String CommitNotices = key("commit_notices");
constexpr QLatin1String CommitProblems = key("commit_problems");
// What the tool's summary of such a commit said (only from a commit that reached its end):
// SeatDevices, the JSON list of the connected devices of the graphical seat that records
// take ([{"node", "syspath", "role": "graphics"|"input"|"sound", "name", "device", "rule"
// (null when none)}]), present only when there is one; CommitReached, the number of
// connected devices the change events reached (0 when udev had these rules already);
// UdevNotRunning, true when udevd is not running, so that the rules apply when it starts.
constexpr QLatin1String SeatDevices = key("seat_devices");
constexpr QLatin1String CommitReached = key("commit_reached");
constexpr QLatin1String UdevNotRunning = key("udev_not_running");

// Limit for each wait on a tool the helper runs: for its start, and separately for its end.
constexpr int ToolTimeoutMs = 30000;
// The most waits one request can make the helper sit through: a device add or update asks
// the MAC status tool once (one wait) and runs the commit (a wait for its start and one for
// its end).
constexpr int HelperWorstCaseToolWaits = 3;
// Every request waits longer than the helper can take, with a margin for the database work,
// so that a reply still on its way is never reported as a failure.
constexpr int RequestTimeoutMs = (HelperWorstCaseToolWaits + 1) * ToolTimeoutMs;
} // namespace Protocol
