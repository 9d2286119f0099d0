// Cable self-test: a window of its own, kept across tests; the main window's layout does not
// change for it.
#include "ui/uSerial.h"

#include "ui/placement.h"

#include "ui/cablewindow.h"
#include "ui/guidedtest.h"
#include "ui/longtestwindow.h"

namespace {

// The self-tests' reports go where the guided test's go.
std::function<reports::Folder()> guidedReportFolder(TForm1 &form, GuidedTest *&guided,
                                                    const std::shared_ptr<Dialogs> &dialogs) {
    return [&form, &guided, dialogs] {
        if (!guided)
            guided = new GuidedTest(form, dialogs, &form);
        return guided->reportFolder();
    };
}

} // namespace

void TForm1::AutotesteCabo1Click() {
    if (!m_cable)
        m_cable =
            new CableWindow(*this, m_dialogs, guidedReportFolder(*this, m_guided, m_dialogs), this);
    bringToFront(m_cable);
}

void TForm1::TesteProlongado1Click() {
    if (!m_longTest)
        m_longTest = new LongTestWindow(*this, m_dialogs,
                                        guidedReportFolder(*this, m_guided, m_dialogs), this);
    bringToFront(m_longTest);
}
