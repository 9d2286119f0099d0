#pragma once
// A finished test handed to the history, and what became of it added to the window's result
// line: recorded, waiting for the server, or why not (also in a box, unless nobody is there).
#include "history/record.h"

#include <functional>
#include <memory>

class QLabel;
class TForm1;
class Dialogs;

void recordTest(TForm1 &form, const history::TestRecord &record, QLabel *result,
                std::shared_ptr<Dialogs> dialogs, const QString &caption,
                std::function<bool()> quiet);
// The same, telling the line to `tell` while `context` lives.
void recordTest(TForm1 &form, const history::TestRecord &record, QObject *context,
                std::function<void(const QString &line)> tell, std::shared_ptr<Dialogs> dialogs,
                const QString &caption, std::function<bool()> quiet);
