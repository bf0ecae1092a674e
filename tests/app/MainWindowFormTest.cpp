// The form: widget tree, names, order, layouts, sizes, initial states and texts.

#include "ui_MainWindow.h"

#include <QtTest/QtTest>

class MainWindowFormTest : public QObject {
    Q_OBJECT

private slots:
    void buildsTheTreeInOrder();
    void layoutsHaveTheirSpacingAndMargins();
    void sizesPoliciesAndInitialStates();
    void texts();

private:
    struct Form {
        QDialog window;
        Ui::MainWindow ui;
        Form() { ui.setupUi(&window); }
    };
};

// Checks the layouts' items by index, so moving, adding or reordering a widget in the form makes a
// comparison fail.
void MainWindowFormTest::buildsTheTreeInOrder() {
    Form f;
    QCOMPARE(f.window.objectName(), QString("MainWindow"));
    const Ui::MainWindow& ui = f.ui;
    // Each layout item in its place.
    QCOMPARE(ui.verticalLayout_2->parent(), &f.window);
    // The window's outer layout holds the title bar as item 0 and the frame with the working area
    // as item 1.
    QCOMPARE(ui.verticalLayout_2->itemAt(0)->widget(), ui.widget_title);
    QCOMPARE(ui.verticalLayout_2->itemAt(1)->widget(), static_cast<QWidget*>(ui.frame));
    QCOMPARE(ui.horizontalLayout_2->parent(), ui.widget_title);
    const QList<QWidget*> title = {ui.lab_Ico, ui.lab_Title, ui.widget_menu};
    for (int i = 0; i < title.size(); ++i)
        QCOMPARE(ui.horizontalLayout_2->itemAt(i)->widget(), title[i]);
    // The menu buttons sit in horizontalLayout, and their parent is widget_menu, the widget that
    // layout belongs to.
    const QList<QWidget*> menu = {ui.btnMenu_Min, ui.btnMenu_Max, ui.btnMenu_Close};
    for (int i = 0; i < menu.size(); ++i) {
        QCOMPARE(ui.horizontalLayout->itemAt(i)->widget(), menu[i]);
        QCOMPARE(menu[i]->parentWidget(), ui.widget_menu);
    }
    // The static_casts are there because QCOMPARE needs both sides to have the same pointer type.
    QCOMPARE(ui.gridLayout_2->parent(), static_cast<QObject*>(ui.frame));
    // The nesting is frame, then gridLayout_2, then gridLayout at cell (0, 0), then verticalLayout
    // at cell (0, 0), which holds the list and the button row.
    QCOMPARE(ui.gridLayout_2->itemAtPosition(0, 0)->layout(), static_cast<QLayout*>(ui.gridLayout));
    QCOMPARE(ui.gridLayout->itemAtPosition(0, 0)->layout(),
             static_cast<QLayout*>(ui.verticalLayout));
    QCOMPARE(ui.verticalLayout->itemAt(0)->widget(), static_cast<QWidget*>(ui.FileList));
    QCOMPARE(ui.verticalLayout->itemAt(1)->layout(), static_cast<QLayout*>(ui.horizontalLayout_3));
    const QList<QWidget*> row = {
        ui.label,      ui.ExportDirEdit, ui.SelectExportDir, ui.UseSrcDirCheckBox,
        ui.AddFButton, ui.DeleteButton,  ui.DeleteAllButton, ui.ExportButton};
    // The row's item count is compared as well, so an extra widget in the row fails here; the
    // title bar only has its first three items checked.
    QCOMPARE(ui.horizontalLayout_3->count(), row.size());
    for (int i = 0; i < row.size(); ++i) {
        QCOMPARE(ui.horizontalLayout_3->itemAt(i)->widget(), row[i]);
        // Widgets placed in nested layouts are parented to the widget that owns the outermost
        // layout, here the frame, not to the layout.
        QCOMPARE(row[i]->parentWidget(), static_cast<QWidget*>(ui.frame));
    }
    // Every object of the form carries its name.
    QStringList names;
    // findChildren searches recursively; objects whose names start with qt_ are skipped. The check
    // below only asks that each expected name is present, so extra named objects still pass.
    for (QObject* o : f.window.findChildren<QObject*>())
        if (!o->objectName().isEmpty() && !o->objectName().startsWith("qt_"))
            names << o->objectName();
    const QStringList expected = {"verticalLayout_2",
                                  "widget_title",
                                  "horizontalLayout_2",
                                  "lab_Ico",
                                  "lab_Title",
                                  "widget_menu",
                                  "horizontalLayout",
                                  "btnMenu_Min",
                                  "btnMenu_Max",
                                  "btnMenu_Close",
                                  "frame",
                                  "gridLayout_2",
                                  "gridLayout",
                                  "verticalLayout",
                                  "FileList",
                                  "horizontalLayout_3",
                                  "label",
                                  "ExportDirEdit",
                                  "SelectExportDir",
                                  "UseSrcDirCheckBox",
                                  "AddFButton",
                                  "DeleteButton",
                                  "DeleteAllButton",
                                  "ExportButton"};
    // When a name is missing, the failure message shows that name.
    for (const QString& n : expected)
        QVERIFY2(names.contains(n), qPrintable(n));
}

// The title bar's three layouts have no spacing and no margins at all; gridLayout_2 has only a 10
// px top margin.
void MainWindowFormTest::layoutsHaveTheirSpacingAndMargins() {
    Form f;
    const Ui::MainWindow& ui = f.ui;
    for (QLayout* l :
         {static_cast<QLayout*>(ui.verticalLayout_2), static_cast<QLayout*>(ui.horizontalLayout_2),
          static_cast<QLayout*>(ui.horizontalLayout)}) {
        QCOMPARE(l->spacing(), 0);
        QCOMPARE(l->contentsMargins(), QMargins(0, 0, 0, 0));
    }
    QCOMPARE(ui.gridLayout_2->spacing(), 0);
    QCOMPARE(ui.gridLayout_2->contentsMargins(), QMargins(0, 10, 0, 0));
    // gridLayout's top margin is deliberately left unchecked; only its left, right and bottom
    // margins must be zero.
    QCOMPARE(ui.gridLayout->horizontalSpacing(), 0);
    QCOMPARE(ui.gridLayout->verticalSpacing(), 6);
    QCOMPARE(ui.gridLayout->contentsMargins().left(), 0);
    QCOMPARE(ui.gridLayout->contentsMargins().right(), 0);
    QCOMPARE(ui.gridLayout->contentsMargins().bottom(), 0);
    QCOMPARE(ui.verticalLayout->spacing(), 6);
    QCOMPARE(ui.horizontalLayout_3->spacing(), 6);
    // The button row is the only layout with margins of 10 px on every side.
    QCOMPARE(ui.horizontalLayout_3->contentsMargins(), QMargins(10, 10, 10, 10));
}

void MainWindowFormTest::sizesPoliciesAndInitialStates() {
    Form f;
    const Ui::MainWindow& ui = f.ui;
    // These are the values the form sets, before the window is shown.
    QCOMPARE(f.window.size(), QSize(1017, 730));
    QCOMPARE(f.window.minimumSize(), QSize(0, 0)); // the layout's own, set by the window
    QCOMPARE(f.window.sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    QCOMPARE(f.window.sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    QCOMPARE(f.window.contextMenuPolicy(), Qt::NoContextMenu);
    QCOMPARE(f.window.windowModality(), Qt::NonModal);
    // The size grip is expected on, even though the window is a plain non-modal dialog.
    QVERIFY(f.window.isSizeGripEnabled());
    QVERIFY(!f.window.isModal());
    QCOMPARE(f.window.styleSheet(), QString());

    QCOMPARE(ui.widget_title->minimumSize(), QSize(100, 33));
    QCOMPARE(ui.widget_title->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(ui.lab_Ico->minimumSize(), QSize(30, 0));
    QCOMPARE(ui.lab_Ico->alignment(), Qt::AlignCenter);
    QCOMPARE(ui.lab_Title->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    // The style sheet is compared character for character, quotes included.
    QCOMPARE(ui.lab_Title->styleSheet(), QString::fromUtf8("font: 10pt \"微软雅黑\";"));
    QCOMPARE(ui.lab_Title->alignment(), Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    QCOMPARE(ui.widget_menu->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    for (QPushButton* b : {ui.btnMenu_Min, ui.btnMenu_Max, ui.btnMenu_Close}) {
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QVERIFY(b->isFlat());
        QVERIFY(b->isEnabled());
        QCOMPARE(b->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(b->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    }
    QCOMPARE(ui.btnMenu_Min->minimumSize(), QSize(31, 0));
    QCOMPARE(ui.btnMenu_Max->minimumSize(), QSize(31, 0));
    // The close button is 9 px wider than minimise and maximise, which are 31 px each.
    QCOMPARE(ui.btnMenu_Close->minimumSize(), QSize(40, 0));
    for (QPushButton* b : {ui.AddFButton, ui.DeleteButton, ui.DeleteAllButton})
        QCOMPARE(b->minimumSize(), QSize(0, 40));
    // Of the row's buttons only ExportButton has a minimum width (100); the others set only the 40
    // px height.
    QCOMPARE(ui.ExportButton->minimumSize(), QSize(100, 40));
    // In the form's initial state the box is ticked, so the folder edit and its button start
    // disabled.
    QVERIFY(!ui.ExportDirEdit->isEnabled());
    QVERIFY(!ui.SelectExportDir->isEnabled());
    QVERIFY(ui.UseSrcDirCheckBox->isChecked());
    QCOMPARE(ui.frame->styleSheet(), QString());

    // The window cannot be made smaller than its layout needs.
    f.window.show();
    // Asking for 1×1 is far below what the layout needs, so the comparison holds only if the shown
    // window stops at exactly minimumSizeHint in both width and height.
    f.window.resize(1, 1);
    QCOMPARE(f.window.size(), f.window.minimumSizeHint());
}

// Compares every visible text exactly, including the ones that must stay empty: the icon label and
// the three title-bar buttons have tooltips but no text.
void MainWindowFormTest::texts() {
    Form f;
    const Ui::MainWindow& ui = f.ui;
    QCOMPARE(f.window.windowTitle(), QString::fromUtf8("全景直播系统 - Orvex"));
    QCOMPARE(f.window.statusTip(), QString());
    QCOMPARE(ui.lab_Ico->text(), QString());
    QCOMPARE(ui.lab_Title->text(), QString::fromUtf8("Orvex 文件转换器"));
    QCOMPARE(ui.btnMenu_Min->toolTip(), QString::fromUtf8("最小化"));
    QCOMPARE(ui.btnMenu_Max->toolTip(), QString::fromUtf8("最大化"));
    QCOMPARE(ui.btnMenu_Close->toolTip(), QString::fromUtf8("关闭"));
    for (QPushButton* b : {ui.btnMenu_Min, ui.btnMenu_Max, ui.btnMenu_Close})
        QCOMPARE(b->text(), QString());
    QCOMPARE(ui.label->text(), QString::fromUtf8("输出目录:"));
    QCOMPARE(ui.SelectExportDir->text(), QString::fromUtf8("选择输出目录"));
    QCOMPARE(ui.UseSrcDirCheckBox->text(), QString::fromUtf8("输出到源目录"));
    QCOMPARE(ui.AddFButton->text(), QString::fromUtf8("添加"));
    QCOMPARE(ui.DeleteButton->text(), QString::fromUtf8("移除"));
    QCOMPARE(ui.DeleteAllButton->text(), QString::fromUtf8("清空列表"));
    QCOMPARE(ui.ExportButton->text(), QString::fromUtf8("开始导出"));
}

// QTEST_MAIN creates the QApplication that the widgets need and runs each private slot in turn;
// because the Q_OBJECT class is declared in this .cpp, the .moc include below is needed.
QTEST_MAIN(MainWindowFormTest)
#include "MainWindowFormTest.moc"
