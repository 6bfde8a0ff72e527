// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "selectattrdialog_testing.h"

#include "deviceeventfeed.h"
#include "selectattrdialog_p.h"
#include "udevdevices.h"

#include <libudev.h>

void SelectAttrDialogTesting::setEventFeed()
{
    if (!SelectAttrDialogInternal::eventFeed().get()) {
        SelectAttrDialogInternal::eventFeed().set(new DeviceEventFeed);
    }
}

void SelectAttrDialogTesting::resetEventFeed()
{
    delete SelectAttrDialogInternal::eventFeed().get();
    SelectAttrDialogInternal::eventFeed().set(nullptr);
}

void SelectAttrDialogTesting::feedEvent(const QByteArray &action, const UdevProperties &properties)
{
    if (DeviceEventFeed *feed = SelectAttrDialogInternal::eventFeed().get()) {
        feed->feed(action, properties);
    }
}

UdevProperties SelectAttrDialogTesting::propertiesOf(const QString &syspath)
{
    UdevProperties properties;
    udev *context = udev_new();
    if (udev_device *device = udev_device_new_from_syspath(context, syspath.toLocal8Bit().constData())) {
        properties = UdevDevices::propertiesOf(device);
        udev_device_unref(device);
    }
    udev_unref(context);
    return properties;
}
