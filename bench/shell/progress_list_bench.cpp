// The download window's row insert (a list row, its bar, position and text,
// and the events the insert posts)
// at two loads: after 100 rows and after 5,000 rows, in a shown window with
// the pointer over the list. The insert must cost the same however many rows
// are listed. Prints the CPU time per insert at each load and their ratio;
// under callgrind (progress_list_instructions.sh) each load's inserts are
// collected on their own, so the dumps give the instructions per insert.
//
//   build/bin/progress_list_bench [inserts per load, default 200]
#include "shell/widgets/CProgressListCtrl.h"

#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <valgrind/callgrind.h>

using namespace plenk;

namespace {

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One row as the download window adds it.
void InsertRow(CProgressListCtrl& list, int row)
{
    list.InsertRow(row, QStringLiteral("Local Band - Song %1").arg(row));
    list.InsertProgress(row);
    list.SetProgressPos(row, 0);
    list.SetProgressText(row, "Queued");
}

// CPU seconds per insert of `inserts` rows added to a list that holds `load`
// rows, each with the events it posts (the view's layout, the repaint):
// what an insert costs is only known once those have run.
double SecondsPerInsert(int load, int inserts)
{
    CProgressListCtrl list;
    list.InitQueueColumns();
    list.resize(420, 300);
    list.show();
    if (!QTest::qWaitForWindowExposed(&list))
        std::fprintf(stderr, "the list was never shown: the timing holds no paint\n");
    for (int row = 0; row < load; ++row) InsertRow(list, row);
    QApplication::processEvents();
    // The pointer rests on the list, below its header, as a user's would.
    const QPoint pointer = list.viewport()->mapToGlobal(QPoint(20, list.viewport()->height() / 2));
    QCursor::setPos(pointer);
    QTest::mouseMove(list.viewport(), QPoint(20, list.viewport()->height() / 2));
    QApplication::processEvents();

    const std::string dump = "load " + std::to_string(load);
    CALLGRIND_ZERO_STATS;
    double cpu = 0;
    for (int i = 0; i < inserts; ++i) {
        const double start = ThreadCpuSeconds();
        CALLGRIND_TOGGLE_COLLECT;
        InsertRow(list, load + i);
        QApplication::processEvents();
        CALLGRIND_TOGGLE_COLLECT;
        cpu += ThreadCpuSeconds() - start;
    }
    CALLGRIND_DUMP_STATS_AT(dump.c_str());
    return cpu / inserts;
}

}  // namespace

int main(int argc, char** argv)
{
    const int inserts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    SecondsPerInsert(100, 20);  // warms the style and font caches
    const double few = SecondsPerInsert(100, inserts);
    const double many = SecondsPerInsert(5000, inserts);
    const double growth = many / few - 1;
    std::printf("row insert: %.1f us CPU at row 100, %.1f us at row 5000 (%+.0f %%; goal within 10 %%: %s)\n",
                few * 1e6, many * 1e6, growth * 100, growth <= 0.10 ? "met" : "NOT MET");
    return 0;
}
