// Prints the texts of the visible windows on the desktop and of their controls, one a line, as
// UTF-8: "window<TAB>caption", then "control<TAB>class<TAB>text" for each control inside it.
// Wine gives Linux no accessibility bus; this is how a test reads what another Windows
// program (an installer) shows.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {
std::string utf8(const wchar_t *text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string out(size_t(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::string textOf(HWND window) {
    wchar_t text[1024] = {};
    // Asked through the message, so that a control of another process answers for itself.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, WPARAM(std::size(text)), LPARAM(text), SMTO_ABORTIFHUNG,
                        2000, &ignored);
    text[std::size(text) - 1] = L'\0';
    return utf8(text);
}

BOOL CALLBACK printControl(HWND control, LPARAM) {
    if (!IsWindowVisible(control))
        return TRUE;
    wchar_t kind[256] = {};
    GetClassNameW(control, kind, int(std::size(kind)));
    std::printf("control\t%s\t%s\n", utf8(kind).c_str(), textOf(control).c_str());
    return TRUE;
}

BOOL CALLBACK printWindow(HWND window, LPARAM) {
    if (!IsWindowVisible(window))
        return TRUE;
    std::printf("window\t%s\n", textOf(window).c_str());
    EnumChildWindows(window, printControl, 0);
    return TRUE;
}
} // namespace

int main() {
    EnumWindows(printWindow, 0);
    std::fflush(stdout);
    return 0;
}
