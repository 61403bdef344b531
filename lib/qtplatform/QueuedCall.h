#pragma once

#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <utility>

// How a public operation of an adapter object reaches the Qt thread: the call
// is queued to the object's thread and the operation returns at once. A call
// that cannot be queued is lost and logged as "failed to call <slot>" in the
// object's category (false is returned then). Queued calls of an object
// deleted meanwhile are dropped with it.
template <typename Function>
bool queueCall(QObject* target, const QLoggingCategory& (*category)(), const char* slotName, Function&& function) {
    if (!QMetaObject::invokeMethod(target, std::forward<Function>(function), Qt::QueuedConnection)) {
        qCCritical(category).noquote() << QStringLiteral("failed to call %1").arg(QLatin1String(slotName));
        return false;
    }
    return true;
}
