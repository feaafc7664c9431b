#pragma once

class QWidget;

namespace UpdateFailureNote {

// At start: when the update folder holds a note (updatefailurenote.h),
// writes a debug line, removes the note and opens a prompt over parent.
// Returns the prompt (it deletes itself when closed), or null when there was
// no note.
QWidget *showIfAny(QWidget *parent);

} // namespace UpdateFailureNote
