// The "Advanced filter" dialog on a real desktop: its opening state, what its
// controls tick and enable, and the settings its OK hands over.
#include <gtest/gtest.h>

#include <string>

#include "ModalScript.h"
#include "dialogs/DLGFilter.h"
#include "platform/System.h"
#include "res/Resource.h"

namespace {

// ModalScript finds the dialog by this exact title, so a different one would leave every script
// waiting until it gives up.
constexpr char kCaption[] = "Advanced filter";
// The controls that the "don't use" choice disables. The two buttons that make the choice are left
// out, since they must stay usable to switch back.
constexpr int kFilterControls[] = {IDC_FILTER_DATE_FROM, IDC_FILTER_DATE_TO,   IDC_FILTER_SIZE_FROM,
                                   IDC_FILTER_SIZE_TO,   IDC_FILTER_DATE_KIND, IDC_FILTER_GROUP,
                                   IDC_FILTER_BY_NAME,   IDC_FILTER_BY_SIZE,   IDC_FILTER_BY_DATE};

bool Ticked(HWND d, int id) { return ::SendMessageA(::GetDlgItem(d, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
bool Enabled(HWND d, int id) { return ::IsWindowEnabled(::GetDlgItem(d, id)) != FALSE; }

// The buffer starts zeroed, so a control without text gives an empty string; a text longer than
// 255 characters is cut.
std::string Text(HWND d, int id) {
    char text[256] = {};
    ::GetWindowTextA(::GetDlgItem(d, id), text, sizeof text);
    return text;
}

void SetDate(HWND d, int id, WORD year, WORD month, WORD day) {
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    ::SendMessageA(::GetDlgItem(d, id), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
}

// Runs the dialog once under a script and returns what it hands over. The script must exist before
// DoModal, which blocks until a step closes the dialog, so the last step has to end it. The
// settings are read after the dialog has closed, and that call must return 1 even after Cancel.
AdvancedFilterSettings RunDialog(std::vector<ModalStep> steps, INT_PTR expected = IDOK) {
    ModalScript script(kCaption, steps);
    CDLGFilter dialog;
    EXPECT_EQ(dialog.DoModal(), expected);
    // A smaller count means the dialog closed before the script was through, so the checks in the
    // remaining steps never ran.
    EXPECT_EQ(script.StepsRun(), steps.size());
    AdvancedFilterSettings settings;
    EXPECT_EQ(dialog.GetFilterSettings(settings), 1);
    return settings;
}

// Two steps are needed because a posted key is handled only after the step that posted it returns
// to the dialog's loop; the second step can then see what the first key did.
TEST(FilterDialog, OpensReadyToFilterByTheFirstGroupAndConfirmsAsItOpened) {
    const AdvancedFilterSettings s =
        RunDialog({[](HWND d) {
                       EXPECT_TRUE(Ticked(d, IDC_FILTER_USE));
                       EXPECT_TRUE(Ticked(d, IDC_FILTER_BY_NAME));
                       EXPECT_FALSE(Ticked(d, IDC_FILTER_BY_SIZE)) << "setting the edits to 0 ticks nothing";
                       EXPECT_FALSE(Ticked(d, IDC_FILTER_BY_DATE));
                       EXPECT_EQ(Text(d, IDC_FILTER_GROUP), "*.doc,*.xls,*.ppt,*.pst");
                       EXPECT_EQ(Text(d, IDC_FILTER_DATE_KIND), "Created time");
                       EXPECT_EQ(Text(d, IDC_FILTER_SIZE_FROM), "0");
                       EXPECT_TRUE(Enabled(d, IDC_FILTER_GROUP));
                       EXPECT_FALSE(Enabled(d, IDC_FILTER_SIZE_FROM));
                       EXPECT_FALSE(Enabled(d, IDC_FILTER_DATE_FROM));
                       EXPECT_EQ(::SendMessageA(::GetDlgItem(d, IDC_FILTER_GROUP), CB_GETCOUNT, 0, 0), 10);
                       // The key goes through the queue because the dialog has to catch it before
                       // the combo box does; sent straight to the control, it would bypass the
                       // loop and move the selection.
                       PostKey(::GetDlgItem(d, IDC_FILTER_GROUP), VK_DOWN);  // dropped: the group stays
                   },
                   [](HWND d) {
                       EXPECT_EQ(Text(d, IDC_FILTER_GROUP), "*.doc,*.xls,*.ppt,*.pst");
                       PostKey(::GetDlgItem(d, IDC_FILTER_GROUP), VK_RETURN);  // presses OK
                   }});
    // Neither date was touched, so the settings must carry the day the dialog opened with, which
    // is today in local time.
    SYSTEMTIME today{};
    ::GetLocalTime(&today);
    EXPECT_TRUE(s.useFilter);
    EXPECT_TRUE(s.byName);
    EXPECT_FALSE(s.bySize);
    EXPECT_FALSE(s.byDate);
    EXPECT_EQ(s.extensionGroup, "*.doc,*.xls,*.ppt,*.pst");
    EXPECT_EQ(s.dateKind, "Created time");
    EXPECT_EQ(s.lowerSize, 0);
    EXPECT_EQ(s.upperSize, 0);
    EXPECT_EQ(s.first.year, today.wYear);
    EXPECT_EQ(s.last.month, today.wMonth);
    EXPECT_EQ(s.last.day, today.wDay);
}

// Setting an edit's text notifies the dialog before the call returns, so the tick can be checked
// in the same step. The larger number goes into the "from" field to show that the bounds are
// swapped as well as multiplied by 1024.
TEST(FilterDialog, TypedSizesTickBySizeAndComeSortedInBytes) {
    const AdvancedFilterSettings s = RunDialog({[](HWND d) {
        ::SetWindowTextA(::GetDlgItem(d, IDC_FILTER_SIZE_FROM), "10");
        ::SetWindowTextA(::GetDlgItem(d, IDC_FILTER_SIZE_TO), "2");
        EXPECT_TRUE(Ticked(d, IDC_FILTER_BY_SIZE));
        PressButton(d, IDOK);
    }});
    EXPECT_TRUE(s.bySize);
    EXPECT_EQ(s.lowerSize, 2048);
    EXPECT_EQ(s.upperSize, 10240);
}

// The first OK must leave the dialog open, or the second step would have nothing to run on. The
// box is unticked after the text is set, because typing a size ticks it. MessageBoxes has to be in
// place before the dialog runs: it answers the error box, which would otherwise wait for a user.
TEST(FilterDialog, ASizeWithAnythingButDigitsIsRefusedEvenUnticked) {
    MessageBoxes boxes;
    const AdvancedFilterSettings s =
        RunDialog({[](HWND d) {
                       ::SetWindowTextA(::GetDlgItem(d, IDC_FILTER_SIZE_TO), "-5");
                       ::SendMessageA(::GetDlgItem(d, IDC_FILTER_BY_SIZE), BM_SETCHECK, BST_UNCHECKED, 0);
                       PressButton(d, IDOK);
                   },
                   [](HWND d) {
                       ::SetWindowTextA(::GetDlgItem(d, IDC_FILTER_SIZE_TO), "4194304");
                       PressButton(d, IDOK);
                   }});
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, "Invalid file size format.");
    EXPECT_EQ(boxes.calls[0].caption, "Error");
    EXPECT_EQ(boxes.calls[0].flags, static_cast<std::uint32_t>(MB_OK | MB_ICONERROR));
    // 4194304 KB is 2^32 bytes, which a 32-bit size would turn into 0.
    EXPECT_EQ(s.upperSize, std::int64_t{4} << 30) << "4 GiB is kept whole";
}

// June is put in the "from" field and February in the "to" field of the same year, so the months
// alone show that the two were exchanged.
TEST(FilterDialog, DatesComeInCalendarOrder) {
    const AdvancedFilterSettings s = RunDialog({[](HWND d) {
        SetDate(d, IDC_FILTER_DATE_FROM, 2010, 6, 1);
        SetDate(d, IDC_FILTER_DATE_TO, 2010, 2, 1);
        PressButton(d, IDOK);
    }});
    EXPECT_EQ(s.first.month, 2);
    EXPECT_EQ(s.last.month, 6);
    EXPECT_EQ(s.last.year, 2010);
}

// BM_CLICK is used because it notifies the dialog as a real click does, while BM_SETCHECK would
// only change the mark. Going back to "use" enables the size and date fields too, although they
// were disabled when the dialog opened. The last click before OK decides the setting.
TEST(FilterDialog, DoNotUseFilterDisablesAllNineAndUseFilterEnablesAllNine) {
    const AdvancedFilterSettings s =
        RunDialog({[](HWND d) { ::SendMessageA(::GetDlgItem(d, IDC_FILTER_DONT_USE), BM_CLICK, 0, 0); },
                   [](HWND d) {
                       for (int id : kFilterControls) EXPECT_FALSE(Enabled(d, id)) << id;
                       ::SendMessageA(::GetDlgItem(d, IDC_FILTER_USE), BM_CLICK, 0, 0);
                   },
                   [](HWND d) {
                       for (int id : kFilterControls) EXPECT_TRUE(Enabled(d, id)) << id;
                       ::SendMessageA(::GetDlgItem(d, IDC_FILTER_DONT_USE), BM_CLICK, 0, 0);
                       PressButton(d, IDOK);
                   }});
    EXPECT_FALSE(s.useFilter);
}

// GetFilterSettings returns 1 here as well, so its result does not tell Cancel from OK; the
// untouched settings do.
TEST(FilterDialog, CancelKeepsNothing) {
    const AdvancedFilterSettings s = RunDialog({[](HWND d) { PressButton(d, IDCANCEL); }}, IDCANCEL);
    EXPECT_FALSE(s.useFilter);
    EXPECT_TRUE(s.extensionGroup.empty());
}

}  // namespace
