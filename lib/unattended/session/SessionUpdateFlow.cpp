#include "unattended/session/SessionController.h"

// The update checks and the update flow arrive with their own part; until
// then an offered update changes nothing.
namespace quillon::unattended {

void SessionController::startUnattendedUpdateChecking() {}

void SessionController::startUpdateChecking(const common::ITaskQueue::Task&) {}

void SessionController::startUpdateFlow(const UpdateYourself&) {}

void SessionController::onUpdateDownloaded(bool) {}

void SessionController::installUpdate() {}

void SessionController::onUpdateInstalled(bool) {}

}  // namespace quillon::unattended
