/*
 * Tests of the shared validator base, run through the hardware model and a plain test model.
 * Construction and Clear announce themselves through the populate handler. Received ids are kept
 * in arrival order and replayed, and Collect reaches its handler. QueueCommand copies data only
 * for a real pointer and a positive size, and alerts go to the model's own presenter before the
 * global one. SaveToCommands and LoadFromXML report their failures as alerts. PopulateLog turns
 * every populate event into an (id, type) pair, so each test can check what the model announced
 * and with which type.
 */
#include <gtest/gtest.h>

#include "DataValidator.h"
#include "test_model_helpers.h"

using namespace lumeno;
using lumeno::test::TScriptedPresenter;

namespace {
// Records each populate call as (data id, DVType at the time of the call); the type shows which
// stage of the model fired it.
struct PopulateLog {
    std::vector<std::pair<int, int>> calls; // (data id, model type)
    TDVDataEvent Handler()
    {
        // The lambda captures this, so the log must outlive every model holding the handler; each
        // test declares the log before the model.
        return [this](TDataValidator &s, int id) { calls.emplace_back(id, s.DVType()); };
    }
};
} // namespace

TEST(ValidatorBase, ConstructionClearsWithBaseTypeAndDestroyIsSilent)
{
    PopulateLog log;
    // The one call during construction carries id -1 and DV_TYPE_BASE, not the hardware type the
    // finished model reports.
    auto *m = new THWDataValidator({}, log.Handler(), {});
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], std::make_pair(-1, int(DV_TYPE_BASE)));
    EXPECT_EQ(m->DVType(), DV_TYPE_HARDWARE);
    EXPECT_EQ(m->Name(), "Hardware");
    EXPECT_FALSE(m->Ready());

    log.calls.clear();
    // SetReady(true) comes first so the check below shows Clear resets readiness; Clear then fires
    // populate with -1 and the hardware type.
    m->SetReady(true);
    m->Clear();
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], std::make_pair(-1, int(DV_TYPE_HARDWARE)));
    EXPECT_FALSE(m->Ready());

    log.calls.clear();
    // Deleting the model fires no populate event.
    delete m;
    EXPECT_TRUE(log.calls.empty());
}

TEST(ValidatorBase, ReceivedIdsAreRecordedOnceInOrderOfArrival)
{
    PopulateLog log;
    THWDataValidator m({}, log.Handler(), {});
    const uint8_t b = 3;
    m.SetValue(2, &b, 1);
    m.SetValue(1, &b, 1);
    m.SetValue(2, &b, 1);
    m.SetValue(99, &b, 1); // unknown id: nothing stored, still recorded
    // Duplicates are dropped: 2 arrives twice but is listed once, at its first position.
    EXPECT_EQ(m.ValuesBeenSet(), (std::vector<int>{2, 1, 99}));

    log.calls.clear();
    // Replays the populate event for each recorded id in recorded order, 99 included although
    // nothing was stored for it.
    m.PopulateSetValues();
    ASSERT_EQ(log.calls.size(), 3u);
    EXPECT_EQ(log.calls[0].first, 2);
    EXPECT_EQ(log.calls[1].first, 1);
    EXPECT_EQ(log.calls[2].first, 99);

    // Clear also forgets the received ids.
    m.Clear();
    EXPECT_TRUE(m.ValuesBeenSet().empty());
}

TEST(ValidatorBase, CollectReachesHandler)
{
    std::vector<int> collected;
    // The third constructor argument is the collect handler; the populate handler is left empty.
    THWDataValidator m({}, {}, [&](TDataValidator &, int id) { collected.push_back(id); });
    m.Collect(-1);
    m.Collect(4);
    EXPECT_EQ(collected, (std::vector<int>{-1, 4}));
}

TEST(ValidatorBase, QueueCommandCopiesOnlyRealData)
{
    TDVCommandList q;
    const uint8_t data[3] = {1, 2, 3};
    // Of the five calls, four add a record: size 0, null data with size 10 and size -4 each give
    // an empty record, and a null list adds nothing.
    TDataValidator::QueueCommand(&q, UID_WRITE_START, data, 0);
    TDataValidator::QueueCommand(&q, UID_SETTINGS, data, 3);
    TDataValidator::QueueCommand(&q, UID_TEXT, nullptr, 10);
    TDataValidator::QueueCommand(&q, UID_TEXT, data, -4);
    TDataValidator::QueueCommand(nullptr, UID_TEXT, data, 3); // no list: nothing happens
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[0].DataSize(), 0u);
    EXPECT_EQ(q[1].Data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(q[2].DataSize(), 0u);
    EXPECT_EQ(q[3].DataSize(), 0u);
    TDataValidator::QueueCommandClear(&q);
    EXPECT_TRUE(q.empty());
    // Called with a null list only to show that it is tolerated.
    TDataValidator::QueueCommandClear(nullptr);
}

TEST(ValidatorBase, DoAlertsPicksModelPresenterThenDefaultThenRule)
{
    // With the global presenter DoAlerts gives true, with the model's own false, so the result
    // tells which presenter handled the list.
    TScriptedPresenter global(true), own(false);
    THWDataValidator m;
    EXPECT_TRUE(m.DoAlerts()); // empty list: nothing shown

    AddAlert(m.Alerts(), altConfirm, "Q", "question");
    EXPECT_FALSE(m.DoAlerts()); // no presenter: a confirm cannot be answered

    SetAlertPresenter(&global);
    EXPECT_TRUE(m.DoAlerts());
    // A model's own presenter takes precedence over the global one.
    m.SetPresenter(&own);
    EXPECT_FALSE(m.DoAlerts());
    SetAlertPresenter(nullptr);

    // Each presenter was shown the list exactly once.
    EXPECT_EQ(global.Shown.size(), 1u);
    EXPECT_EQ(own.Shown.size(), 1u);
    EXPECT_EQ(m.Alerts().size(), 1u); // showing never empties the list
}

TEST(ValidatorBase, SaveToCommandsNeedsContainer)
{
    TScriptedPresenter p;
    THWDataValidator m, src;
    m.SetPresenter(&p);
    // A null command list fails with one altCancel alert named COMMANDS, shown through the model's
    // presenter.
    EXPECT_FALSE(m.SaveToCommands(&src, nullptr));
    ASSERT_EQ(p.Shown.size(), 1u);
    ASSERT_EQ(p.Shown[0].size(), 1u);
    EXPECT_EQ(p.Shown[0][0].AlertType, altCancel);
    EXPECT_EQ(p.Shown[0][0].Name, "COMMANDS");
    EXPECT_EQ(p.Shown[0][0].Description, "COMMANDS Container not specified!");

    // A foreign model class gives true and no records.
    test::TPlainCommon foreign;
    TDVCommandList list;
    EXPECT_TRUE(m.SaveToCommands(&foreign, &list));
    EXPECT_TRUE(list.empty());
}

TEST(ValidatorBase, LoadFindsRootOrOlderRoot)
{
    TScriptedPresenter p;
    test::TPlainCommon m;
    m.SetPresenter(&p);
    pugi::xml_document doc;
    doc.append_child("Config");
    // A Config root is accepted in place of BACKUP_ROOT, sets XMLCompatibilityMode to 1 and shows
    // no alert.
    EXPECT_TRUE(m.LoadFromXML(doc, BACKUP_ROOT));
    EXPECT_EQ(m.XMLCompatibilityMode, 1);
    EXPECT_TRUE(p.Shown.empty());

    pugi::xml_document other;
    other.append_child("Something");
    // Neither root: false, compatibility mode back to 0, and one alert whose name cites the
    // missing node.
    EXPECT_FALSE(m.LoadFromXML(other, BACKUP_ROOT));
    EXPECT_EQ(m.XMLCompatibilityMode, 0);
    ASSERT_EQ(p.Shown.size(), 1u);
    ASSERT_EQ(p.Shown[0].size(), 1u);
    EXPECT_EQ(p.Shown[0][0].Name, "Node <ORLIX_LUMENO_Backup> not Found!");
    EXPECT_EQ(p.Shown[0][0].Description, "Unable to parse XML!");
}

TEST(ValidatorBase, IsValidShowsOnlyWhenAsked)
{
    TScriptedPresenter p;
    THWDataValidator m;
    m.SetPresenter(&p);
    AddAlert(m.Alerts(), altCancel, "left over", "x");
    // With false nothing is shown.
    EXPECT_TRUE(m.isValid(nullptr, false));
    EXPECT_TRUE(m.isValid(nullptr, true)); // the hardware model empties its list first
    EXPECT_TRUE(p.Shown.empty());
}
