#pragma once
// Qt's own texts (the standard buttons, the file dialog, the edit boxes' context menu) in
// Portuguese, like the rest of the window.

// Loads Qt's Brazilian Portuguese translation (qtbase_pt_BR.qm) from Qt's translations folder
// (Debian: qt6-translations-l10n), else from the folder "translations" beside the executable,
// where the Windows package puts it. Needs the application object; false when none is found,
// and Qt then speaks English.
bool installQtTranslations();
