/*
 * Runs the welcome page's action buttons and two modal dialogs, one for a firmware file and one
 * for a server address. Create makes the buttons hidden; Show decides which are visible and where,
 * and Place runs Show again for a new scale or font. A click comes back through OnCommand, which
 * turns the control ID into a PageAction for WizardEvents. The dialogs stand apart from the class:
 * both block until closed and hand back UTF-8 text, the address dialog from a template that
 * TemplateBuilder assembles and QuestionProc serves.
 */
#include "backends/win/win_page_actions.h"

#include <commdlg.h>
#include <shlobj.h>

#include <vector>

#include "backends/win/win_text.h"
#include "updater/wizard_events.h"

namespace mira {

// Creation follows kPageActionOrder, which gives the tab order, while buttons_ is indexed by enum
// value. A PageAction of value 2 gets ID 1102, and OnCommand subtracts the same base. A button
// that could not be created stays null, and the other methods skip it.
void WinPageActions::Create(HWND parent, HINSTANCE instance, HFONT font) {
    const auto& order = kPageActionOrder;
    int y = 292;  // Show places the shown ones
    for (PageAction a : order) {
        const int id = kFirstPageActionId + static_cast<int>(a);
        // Drawn as the engineering panel's buttons are; the caption is also the name a screen
        // reader gives the button.
        HWND b =
            CreateWindowExW(0, L"BUTTON", Widen(PageActionCaption(a)).c_str(),
                            WS_CHILD | WS_TABSTOP | BS_OWNERDRAW, 15, y, 170, 22, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        if (b && font) SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        buttons_[static_cast<size_t>(a)] = b;
        y += 26;
    }
}

void WinPageActions::Place(float scale, HFONT font) {
    scale_ = scale;
    for (HWND b : buttons_)
        if (b && font) SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    // The stored actions equal themselves, so without the forced move the new scale would not
    // reach the positions.
    Show(shown_, true);
}

void WinPageActions::Show(const PageActions& a, bool moved) {
    // Rounds to the nearest pixel: 15 units at scale 1.25 are 18.75, so 19.
    auto px = [this](int units) { return static_cast<int>(units * scale_ + 0.5f); };
    // A button's top depends on the whole set, so a changed set can shift even the buttons that
    // stay visible.
    if (!(a == shown_)) moved = true;
    shown_ = a;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        if (!buttons_[i]) continue;
        const auto action = static_cast<PageAction>(i);
        if (moved)
            MoveWindow(buttons_[i], px(15), px(PageActionTop(a, action)), px(170), px(22), TRUE);
        const bool visible = Shows(a, action);
        const bool shown = IsWindowVisible(buttons_[i]) != FALSE;
        if (shown == visible) continue;
        // Focus never stays on a button that goes.
        if (!visible && GetFocus() == buttons_[i]) SetFocus(GetParent(buttons_[i]));
        // SW_SHOWNA shows the button without activating it.
        ShowWindow(buttons_[i], visible ? SW_SHOWNA : SW_HIDE);
    }
}

bool WinPageActions::OnCommand(int id, WizardEvents* events) {
    const int i = id - kFirstPageActionId;
    if (i < 0 || i >= static_cast<int>(buttons_.size())) return false;
    if (events) events->OnPageAction(static_cast<PageAction>(i));
    return true;
}

std::string ChooseFirmwareFileDialog(HWND owner) {
    // The user's own files: the folder last chosen from, else Documents; never the working
    // folder, which holds the updater's downloads.
    static std::wstring lastFolder;
    std::wstring start = lastFolder;
    if (start.empty()) {
        PWSTR documents = nullptr;
        if (SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents) == S_OK)
            start = documents;
        // Runs whether or not the lookup succeeded; CoTaskMemFree accepts null.
        CoTaskMemFree(documents);
    }
    // The dialog also reads this buffer as the initial file name, so the leading zero makes it
    // start with none.
    std::vector<wchar_t> file(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    // Pairs of label and patterns, each ended by a null; the literal's own terminator adds the
    // second null that ends the list.
    ofn.lpstrFilter = L"Intel HEX firmware (*.hex)\0*.hex;*.ihx\0All files (*.*)\0*.*\0";
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrTitle = L"Choose firmware";
    ofn.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
    // NOCHANGEDIR: the current folder is the working folder, where the downloads go.
    // HIDEREADONLY: the file is only read; a box offering to open it read-only means nothing here.
    ofn.Flags =
        OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER | OFN_HIDEREADONLY;
    // A cancelled and a failed dialog both end here, leaving lastFolder as it was.
    if (!GetOpenFileNameW(&ofn)) return {};
    const std::wstring chosen = file.data();
    const size_t slash = chosen.find_last_of(L"\\/");
    if (slash != std::wstring::npos) lastFolder = chosen.substr(0, slash);
    return Narrow(chosen);
}

namespace {

constexpr WORD kLabelId = 100;
constexpr WORD kEditId = 101;

struct Question {
    std::wstring label, current, answer;
};

// A dialog template in memory: DLGTEMPLATE, then its items, each DWORD-aligned.
class TemplateBuilder {
  public:
    void Word(WORD w) { words_.push_back(w); }
    // Copies the terminator as well, which the template format needs: "OK" takes three words.
    void Text(const wchar_t* s) {
        do words_.push_back(static_cast<WORD>(*s));
        while (*s++);
    }
    // Counts in words from the start of the template, so an odd count means the next item would
    // begin off a DWORD boundary.
    void AlignDword() {
        if (words_.size() % 2) words_.push_back(0);
    }
    void Dword(DWORD d) {
        Word(LOWORD(d));
        Word(HIWORD(d));
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom,
              const wchar_t* text) {
        AlignDword();
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Word(static_cast<WORD>(x));
        Word(static_cast<WORD>(y));
        Word(static_cast<WORD>(cx));
        Word(static_cast<WORD>(cy));
        Word(id);
        // 0xFFFF announces that the class is given as an atom rather than as a string.
        Word(0xFFFF);
        Word(classAtom);
        Text(text);
        Word(0);  // no creation data
    }
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

  private:
    std::vector<WORD> words_;
};

// The Question belongs to AskServerAddressDialog's stack frame, which outlives the modal dialog.
// Its pointer arrives with WM_INITDIALOG and is kept in DWLP_USER; messages sent before that find
// null there, so only the command branch relies on the stored value.
INT_PTR CALLBACK QuestionProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
    auto* q = reinterpret_cast<Question*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lp);
            q = reinterpret_cast<Question*>(lp);
            SetDlgItemTextW(dialog, kLabelId, q->label.c_str());
            SetDlgItemTextW(dialog, kEditId, q->current.c_str());
            // Selects the whole address, so typing replaces it.
            SendDlgItemMessageW(dialog, kEditId, EM_SETSEL, 0, -1);
            SetFocus(GetDlgItem(dialog, kEditId));
            return FALSE;  // the focus is set
        case WM_COMMAND:
            if (LOWORD(wp) == IDOK) {
                wchar_t text[1024] = L"";
                // Takes at most 1023 characters and the terminator; a longer entry is cut.
                GetDlgItemTextW(dialog, kEditId, text, 1024);
                q->answer = text;
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wp) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            break;
    }
    return FALSE;
}

}  // namespace

// Writes address only after OK; a cancelled dialog or one that could not be created leaves it
// alone. An empty entry confirmed with OK still returns true.
bool AskServerAddressDialog(HWND owner, HINSTANCE instance, const std::string& current,
                            const std::string& problem, std::string& address) {
    Question q;
    std::string label =
        "The firmware server's address: host or host:port (FTP), ftp://host[:port]/folder, or "
        "file:///folder. It is saved in your settings and used from now on.";
    if (!problem.empty()) label = problem + "\r\n\r\n" + label;
    q.label = Widen(label);
    q.current = Widen(current);

    TemplateBuilder t;
    t.Dword(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    t.Dword(0);
    // Must match the number of Item calls below.
    t.Word(4);  // items
    t.Word(0);
    t.Word(0);
    t.Word(260);
    t.Word(104);
    t.Word(0);  // no menu
    t.Word(0);  // the standard dialog class
    t.Text(L"Firmware server");
    // DS_SETFONT requires this point size and face name. They bring the header to 37 words, so the
    // first Item pads it to 38.
    t.Word(9);
    t.Text(L"Segoe UI");
    // Positions are in dialog units, which scale with the font. The atoms 0x0082, 0x0081 and
    // 0x0080 are the system's static, edit and button classes.
    t.Item(SS_LEFT, 8, 8, 244, 44, kLabelId, 0x0082, L"");
    t.Item(WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 8, 56, 244, 14, kEditId, 0x0081, L"");
    t.Item(WS_TABSTOP | BS_DEFPUSHBUTTON, 146, 80, 50, 16, IDOK, 0x0080, L"OK");
    t.Item(WS_TABSTOP | BS_PUSHBUTTON, 202, 80, 50, 16, IDCANCEL, 0x0080, L"Cancel");
    const INT_PTR result = DialogBoxIndirectParamW(instance, t.get(), owner, &QuestionProc,
                                                   reinterpret_cast<LPARAM>(&q));
    if (result != IDOK) return false;
    address = Narrow(q.answer);
    return true;
}

}  // namespace mira
