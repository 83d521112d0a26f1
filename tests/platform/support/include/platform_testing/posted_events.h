// SPDX-License-Identifier: MIT
// Waiting for what must not happen. A check that something did not happen
// means nothing while it might still be on its way; Qt delivers the events
// posted to one thread in the order they were posted, so a call queued now
// runs after every event already queued, and once it has run, whatever
// those events were to do is done.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>

#include <memory>

// Processes events until every event posted before the call has been
// delivered; false if that took more than `ms` milliseconds.
inline bool DeliverEventsPostedSoFar(int ms = 5000) {
    const auto ran = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [ran] { *ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([ran] { return *ran; }, ms);
}
