// What the user is asked and told about recovery: the maps that editors which
// ended abnormally left, and a warning when the edits are not protected.
#pragma once

#include "Recovery.h"

#include <optional>

class QString;
class QWidget;

// Asks about each record the keeper's scan found, newest first, over
// `parent`: Yes gives that record (the rest stay for the next start), No sets
// it aside until this editor ends normally. Escape or the close box leave it
// and the rest for the next start. Damaged records and those left unread are
// told in one message first.
std::optional<varlush::RecoveryRecord> offerRecovery(RecoveryKeeper &keeper, QWidget *parent);

// Tells the user that the edits are not protected from a crash, and `why`.
void warnUnprotected(QWidget *parent, const QString &why);
