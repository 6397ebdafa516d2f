// Service life cycle, node groups, routing by op type and core mask, sessions.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>
#include <set>
#include <thread>

#include "RecordingOp.h"
#include "standin/log_sink.h"
#include "trace.h"

namespace {

// One node type's expected workers: thread names, worker count and the global index of its first
// worker.
struct TableRow {
  int nodeType;
  const char* names[4];
  int count;
  int firstGlobal;
};

// Groups hold 4, 1, 2, 4 and 4 workers, 15 in all; firstGlobal is the running sum, so NPU1 starts
// at 4 + 1 + 2 = 7.
const TableRow kTable[] = {
    {NodeTypeCPU, {"c_node0", "c_node1", "c_node2", "c_node3"}, 4, 0},
    {NodeTypeGPU, {"g_node0"}, 1, 4},
    {NodeTypeDSP, {"d_node0", "d_node1"}, 2, 5},
    {NodeTypeNPU1, {"n_node10", "n_node11", "n_node12", "n_node13"}, 4, 7},
    {NodeTypeNPU2, {"n_node20", "n_node21", "n_node22", "n_node23"}, 4, 11},
};

// Reads each thread's name from /proc/self/task/<tid>/comm, the names the kernel shows for this
// process; an empty set if the directory cannot be opened.
std::set<std::string> systemThreadNames() {
  std::set<std::string> names;
  DIR* d = opendir("/proc/self/task");
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    // Skips "." and "..".
    if (e->d_name[0] == '.') continue;
    std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string n;
    if (std::getline(f, n)) names.insert(n);
  }
  closedir(d);
  return names;
}

// The cast reaches groups, postTask and opNodeMask on the implementation.
WorkflowServiceImpl* impl(const smart_pointer<WorkflowService>& s) {
  return static_cast<WorkflowServiceImpl*>(s.get());
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    svc = createWorkflowService();
    // The new service has only the reference svc holds; every test starts initialised but not
    // started.
    ASSERT_EQ(svc->mRefCount, 1);
    ASSERT_EQ(svc->init(), 0);
  }
  void TearDown() override {
    // stop and destroy both return 0 whatever state a test leaves, as LifeCycleRules shows, so
    // teardown works after any test.
    svc->stop();
    svc->destroy();
  }
  RecordingOp* addOp(int opType, int nodeType, int core = 255, int sleepUs = 0) {
    auto* op = new RecordingOp(svc.get(), opType, nodeType, &rec, core, sleepUs);
    svc->registerOp(op);
    return op;
  }
  smart_pointer<WorkflowService> svc;
  Recorder rec;
};

TEST_F(ServiceTest, FifteenNamedWorkersWithGlobalIndices) {
  ASSERT_EQ(svc->startup(), 0);
  std::set<std::string> sys = systemThreadNames();
  for (const TableRow& row : kTable) {
    WorkflowNodeGroup* g = impl(svc)->getGroup(row.nodeType);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getNodeCount(), row.count);
    EXPECT_TRUE(g->isRunning());
    for (int i = 0; i < row.count; ++i) {
      WorkflowNode* n = g->getNode(i);
      ASSERT_NE(n, nullptr);
      EXPECT_STREQ(n->getName(), row.names[i]);
      EXPECT_EQ(n->getLocalIndex(), i);
      EXPECT_EQ(n->getGlobalIndex(), row.firstGlobal + i);
      EXPECT_EQ(n->getNodeType(), row.nodeType);
      EXPECT_TRUE(n->isStarted());
      // The kernel shows the worker under its node name, so setName reached the platform.
      EXPECT_TRUE(sys.count(row.names[i])) << row.names[i];
    }
    // An index equal to the count is past the end and gives null.
    EXPECT_EQ(g->getNode(row.count), nullptr);
  }
}

TEST_F(ServiceTest, WorkerTargetsFollowTheirGroup) {
  ASSERT_EQ(svc->startup(), 0);
  // Target CPUs of node 0 of each type, in type order: CPU 2–4, GPU 2–6, DSP 5–6, both NPU groups
  // 0–1.
  const std::vector<int> expected[] = {{2, 3, 4}, {2, 3, 4, 5, 6}, {5, 6}, {0, 1}, {0, 1}};
  for (int t = 0; t < NodeTypeCount; ++t) {
    WorkflowNode* n = impl(svc)->getGroup(t)->getNode(0);
    std::vector<int> got(n->getTargets(), n->getTargets() + n->getTargetCount());
    EXPECT_EQ(got, expected[t]) << t;
  }
}

TEST_F(ServiceTest, LifeCycleRules) {
  // SetUp already ran init, so a second init returns -1.
  EXPECT_EQ(svc->init(), -1);  // already initialised
  RecordingOp* op = addOp(1, NodeTypeCPU);
  // A null operator is accepted with 0 and registers nothing.
  EXPECT_EQ(svc->registerOp(nullptr), 0);
  EXPECT_EQ(svc->startup(), 0);
  // startup calls each operator's init once, and stop its destroy.
  EXPECT_EQ(op->inits.load(), 1);
  EXPECT_EQ(svc->startup(), -1);
  EXPECT_EQ(svc->init(), -1);
  EXPECT_EQ(svc->stop(), 0);
  EXPECT_EQ(op->destroys.load(), 1);
  EXPECT_EQ(svc->stop(), 0);  // accepted again; the groups are stopped already
  EXPECT_EQ(svc->destroy(), 0);
  // After destroy, startup returns -1 until init runs again; init rebuilds the groups with global
  // indices from 0.
  EXPECT_EQ(svc->startup(), -1);  // not initialised
  EXPECT_EQ(svc->init(), 0);
  EXPECT_EQ(impl(svc)->getGroup(NodeTypeCPU)->getNode(0)->getGlobalIndex(), 0);
}

TEST_F(ServiceTest, RestartsAfterStop) {
  RecordingOp* op = addOp(1, NodeTypeCPU);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(svc->startup(), 0) << round;
    smart_pointer<WorkflowSession> session(svc->createSession());
    session->add(new WorkflowTask(session.get(), 1));
    session->flush();
    // One task per round: 1 record after the first round, 2 after the second, and one init and
    // destroy per startup and stop.
    EXPECT_EQ(rec.size(), static_cast<size_t>(round + 1));
    EXPECT_EQ(svc->stop(), 0);
  }
  EXPECT_EQ(op->inits.load(), 2);
  EXPECT_EQ(op->destroys.load(), 2);
}

TEST(ServiceBare, StartupBeforeInitAndStopWithoutStart) {
  Recorder rec;
  smart_pointer<WorkflowService> svc(createWorkflowService());
  EXPECT_EQ(svc->startup(), -1);
  ASSERT_EQ(svc->init(), 0);
  auto* op = new RecordingOp(svc.get(), 1, NodeTypeCPU, &rec);
  svc->registerOp(op);
  // stop without startup still calls destroy on registered operators, although their init never
  // ran.
  EXPECT_EQ(svc->stop(), 0);
  EXPECT_EQ(op->destroys.load(), 1);
  EXPECT_EQ(op->inits.load(), 0);
  // run with a null session returns -1.
  EXPECT_EQ(svc->run(nullptr), -1);
  EXPECT_EQ(svc->destroy(), 0);
  EXPECT_EQ(svc->destroy(), 0);
}

TEST(ServiceBare, DroppingAStartedServiceJoinsItsWorkers) {
  Recorder rec;
  {
    smart_pointer<WorkflowService> svc(createWorkflowService());
    ASSERT_EQ(svc->init(), 0);
    svc->registerOp(new RecordingOp(svc.get(), 1, NodeTypeCPU, &rec));
    ASSERT_EQ(svc->startup(), 0);
  }
  std::set<std::string> sys = systemThreadNames();
  EXPECT_FALSE(sys.count("c_node0"));
}

TEST(WorkflowOpBase, SetCoreTypeClamps) {
  smart_pointer<WorkflowService> svc(createWorkflowService());
  ASSERT_EQ(svc->init(), 0);
  Recorder rec;
  smart_pointer<RecordingOp> op(new RecordingOp(svc.get(), 1, NodeTypeCPU, &rec, 0));
  EXPECT_EQ(op->getCoreType(), 0);  // the constructor stores what it gets
  // Pairs of given and stored value: below 1 becomes 1, above 255 becomes 255, the rest is kept.
  const int cases[][2] = {{0, 1}, {-5, 1}, {1, 1}, {2, 2}, {255, 255}, {300, 255}, {17, 17}};
  for (const auto& c : cases) {
    EXPECT_EQ(op->setCoreType(c[0]), 0);
    EXPECT_EQ(op->getCoreType(), c[1]) << c[0];
  }
  smart_pointer<RecordingOp> dflt(new RecordingOp(svc.get(), 2, NodeTypeGPU, &rec));
  EXPECT_EQ(dflt->getCoreType(), 255);
  // Building the operators alone fills the op-type table with one bit per node type: op 1 on CPU
  // gives 1, op 2 on GPU gives 2.
  EXPECT_EQ(impl(svc)->opNodeMask(1), 1);
  EXPECT_EQ(impl(svc)->opNodeMask(2), 2);
  // init empties the op-type table.
  svc->destroy();
  ASSERT_EQ(svc->init(), 0);
  // After destroy and init the table is empty again.
  EXPECT_EQ(impl(svc)->opNodeMask(1), 0);
}

TEST_F(ServiceTest, TasksRunOnlyInTheirGroup) {
  struct Route {
    int opType, nodeType, core;
  } routes[] = {{10, NodeTypeCPU, 255}, {11, NodeTypeGPU, 255}, {12, NodeTypeDSP, 255},
                {13, NodeTypeNPU1, 1},  {14, NodeTypeNPU2, 255}};
  // Each task sleeps 200 us, so tasks overlap and spread over the workers.
  for (const Route& r : routes) addOp(r.opType, r.nodeType, r.core, 200);
  ASSERT_EQ(svc->startup(), 0);
  const int perType = 12;
  std::vector<smart_pointer<WorkflowTask>> tasks;
  for (int i = 0; i < perType; ++i)
    for (const Route& r : routes) {
      // Tasks are posted without a session; the vector keeps them alive.
      tasks.emplace_back(new WorkflowTask(nullptr, r.opType));
      tasks.back()->mTaskID = i;
      EXPECT_EQ(impl(svc)->postTask(tasks.back().get()), 0);
    }
  // 12 tasks for each of 5 op types: 60 records.
  ASSERT_TRUE(rec.waitFor(perType * 5));
  std::map<int, std::set<std::string>> threadsByOp;
  for (const RunRecord& r : rec.records()) {
    threadsByOp[r.opType].insert(r.thread);
    const TableRow& row = kTable[r.opType - 10];
    ASSERT_GE(r.localIndex, 0);
    ASSERT_LT(r.localIndex, row.count);
    // Each record ran on the thread named for its group and local index, and its global index
    // follows the table.
    EXPECT_EQ(r.thread, row.names[r.localIndex]);
    EXPECT_EQ(r.globalIndex, row.firstGlobal + r.localIndex);
  }
  // The NPU1 operator has core mask 1: only n_node10 runs it.
  EXPECT_EQ(threadsByOp[13], std::set<std::string>{"n_node10"});
  EXPECT_EQ(threadsByOp[11], std::set<std::string>{"g_node0"});
}

TEST_F(ServiceTest, OpTypeOnTwoNodeTypesRunsInBoth) {
  addOp(20, NodeTypeCPU);
  addOp(20, NodeTypeNPU1);
  ASSERT_EQ(svc->startup(), 0);
  // An op type registered for two node types sets both bits, and one posted task runs once in each
  // group: 2 records.
  EXPECT_EQ(impl(svc)->opNodeMask(20), (1 << NodeTypeCPU) | (1 << NodeTypeNPU1));
  smart_pointer<WorkflowTask> t(new WorkflowTask(nullptr, 20));
  EXPECT_EQ(impl(svc)->postTask(t.get()), 0);
  ASSERT_TRUE(rec.waitFor(2));
  std::set<std::string> prefixes;
  for (const RunRecord& r : rec.records()) prefixes.insert(r.thread.substr(0, 3));
  // One record comes from a CPU worker and one from an NPU worker.
  EXPECT_EQ(prefixes, (std::set<std::string>{"c_n", "n_n"}));
}

TEST_F(ServiceTest, PostTaskRefusals) {
  addOp(1, NodeTypeCPU);
  // Not started: the group refuses the task.
  smart_pointer<WorkflowTask> t(new WorkflowTask(nullptr, 1));
  EXPECT_EQ(impl(svc)->postTask(t.get()), -1);
  ASSERT_EQ(svc->startup(), 0);
  EXPECT_EQ(impl(svc)->postTask(nullptr), -1);
  smart_pointer<WorkflowTask> unknown(new WorkflowTask(nullptr, 77));
  // Op type 77 has no operator; the refusal leaves the task's count at 1, so the service kept no
  // reference.
  EXPECT_EQ(impl(svc)->postTask(unknown.get()), -1);
  EXPECT_EQ(unknown->mRefCount, 1);
  // The group's sumbit refuses null as well.
  EXPECT_EQ(impl(svc)->getGroup(NodeTypeCPU)->sumbit(nullptr), -1);
}

TEST_F(ServiceTest, BlockedFrontTaskStallsTheQueue) {
  // Core mask 2 on the one-node GPU group: no worker may run it.
  addOp(30, NodeTypeGPU, 2);
  // Op 31's mask 1 fits g_node0, but its task is queued behind op 30's.
  addOp(31, NodeTypeGPU, 1);
  ASSERT_EQ(svc->startup(), 0);
  smart_pointer<WorkflowTask> blocked(new WorkflowTask(nullptr, 30));
  smart_pointer<WorkflowTask> behind(new WorkflowTask(nullptr, 31));
  ASSERT_EQ(impl(svc)->postTask(blocked.get()), 0);
  ASSERT_EQ(impl(svc)->postTask(behind.get()), 0);
  usleep(100 * 1000);
  WorkflowNodeGroup* gpu = impl(svc)->getGroup(NodeTypeGPU);
  EXPECT_EQ(rec.size(), 0u);
  // Both tasks are still queued and pending, and the group reports itself busy.
  EXPECT_EQ(gpu->queuedCount(), 2);
  EXPECT_EQ(gpu->pendingCount(), 2);
  EXPECT_TRUE(gpu->isBusy());
  // Stop with queued tasks: returns, and they never run.
  EXPECT_EQ(svc->stop(), 0);
  EXPECT_EQ(rec.size(), 0u);
  // stop returns with both tasks still queued, never run.
  EXPECT_EQ(gpu->queuedCount(), 2);
}

TEST_F(ServiceTest, FrontTaskForOneWorkerHoldsBackLaterTasks) {
  // 150 ms per op 40 task, on n_node10 only; op 41 can run on any NPU1 worker.
  addOp(40, NodeTypeNPU1, 1, 150 * 1000);  // only n_node10, slow
  addOp(41, NodeTypeNPU1, 255);            // any worker
  ASSERT_EQ(svc->startup(), 0);
  std::vector<smart_pointer<WorkflowTask>> tasks;
  for (int op : {40, 40, 41}) {
    tasks.emplace_back(new WorkflowTask(nullptr, op));
    ASSERT_EQ(impl(svc)->postTask(tasks.back().get()), 0);
  }
  ASSERT_TRUE(rec.waitFor(3));
  auto recs = rec.records();
  auto firstSlow = std::find_if(recs.begin(), recs.end(), [](const RunRecord& r) { return r.opType == 40; });
  auto fast = std::find_if(recs.begin(), recs.end(), [](const RunRecord& r) { return r.opType == 41; });
  ASSERT_NE(firstSlow, recs.end());
  ASSERT_NE(fast, recs.end());
  // The fast task could only start once the second slow task left the front,
  // which needs n_node10 to finish the first.
  EXPECT_GE(fast->start, firstSlow->end);
}

// Holds every task until the test opens the gate, so the test decides what
// is running when stop() is called instead of racing the clock.
class GateOp : public WorkflowOp {
 public:
  // A CPU operator with core mask 255, using opType for both type arguments.
  GateOp(WorkflowService* s, int opType) : WorkflowOp(s, opType, opType, NodeTypeCPU, 255) {}
  int init() override { return 0; }
  int load() override { return 0; }
  int unload() override { return 0; }
  int destroy() override { return 0; }
  int execute(int, int, WorkflowTask*) override {
    // running counts tasks that entered; finished counts those let out once open is set, polled
    // each millisecond.
    ++running;
    while (!open.load()) usleep(1000);
    ++finished;
    return 0;
  }
  std::atomic<int> running{0}, finished{0};
  std::atomic<bool> open{false};
};

TEST_F(ServiceTest, StopWhileTasksRunWaitsForThem) {
  auto* op = new GateOp(svc.get(), 1);
  svc->registerOp(op);
  ASSERT_EQ(svc->startup(), 0);
  std::vector<smart_pointer<WorkflowTask>> tasks;
  // 12 tasks for 4 CPU workers: four run and eight wait in the queue.
  for (int i = 0; i < 12; ++i) {
    tasks.emplace_back(new WorkflowTask(nullptr, 1));
    impl(svc)->postTask(tasks.back().get());
  }
  // All four CPU workers hold a task.
  for (int i = 0; i < 5000 && op->running.load() < 4; ++i) usleep(1000);
  ASSERT_EQ(op->running.load(), 4);

  WorkflowNodeGroup* cpu = impl(svc)->getGroup(NodeTypeCPU);
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    EXPECT_EQ(svc->stop(), 0);
    stopped = true;
  });
  // The gate opens only once the group no longer runs, so no worker can take
  // another task whatever the scheduler does.
  while (cpu->isRunning()) usleep(1000);
  // 20 ms more gives a stop() that returned early time to show it.
  usleep(20 * 1000);
  EXPECT_FALSE(stopped.load()) << "stop() returned while tasks were still running";
  op->open = true;
  stopper.join();

  const int ran = op->finished.load();
  // Only the four held tasks finish; the other eight stay queued, and no more run in the next 20
  // ms.
  EXPECT_EQ(ran, 4);
  EXPECT_EQ(cpu->queuedCount(), 12 - ran);
  usleep(20 * 1000);
  EXPECT_EQ(op->finished.load(), ran);
}

TEST_F(ServiceTest, StopWhileATaskPostsToItsOwnGroupReturns) {
  auto* gate = new GateOp(svc.get(), 1);
  svc->registerOp(gate);
  addOp(2, NodeTypeCPU);
  ASSERT_EQ(svc->startup(), 0);
  // A chain of two CPU tasks: the first one's worker posts the second to its
  // own group while the group is being stopped.
  smart_pointer<WorkflowTask> head(new WorkflowTask(nullptr, 1));
  // Op 2 is a CPU operator, so the worker that ran the head posts this successor to its own group.
  head->mNext = new WorkflowTask(nullptr, 2);
  ASSERT_EQ(impl(svc)->postTask(head.get()), 0);
  for (int i = 0; i < 5000 && gate->running.load() < 1; ++i) usleep(1000);
  ASSERT_EQ(gate->running.load(), 1);

  WorkflowNodeGroup* cpu = impl(svc)->getGroup(NodeTypeCPU);
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    svc->stop();
    stopped = true;
  });
  while (cpu->isRunning()) usleep(1000);
  gate->open = true;
  // Waits up to 10 seconds for stop() to return.
  for (int i = 0; i < 10000 && !stopped.load(); ++i) usleep(1000);
  if (!stopped.load()) {
    ADD_FAILURE() << "stop() is stuck behind a worker posting to its own group";
    std::_Exit(1);  // the stuck threads cannot be joined
  }
  stopper.join();
  EXPECT_EQ(gate->finished.load(), 1);
  // The gate does not write to rec, so an empty rec means the op 2 successor never ran.
  EXPECT_EQ(rec.size(), 0u);  // the successor was refused, not run
}

TEST_F(ServiceTest, TraceLabelsNameTheOperatorAndTask) {
  addOp(1, NodeTypeCPU);
  ASSERT_EQ(svc->startup(), 0);
  // Cleared after startup, so only the task markers are counted.
  trace_standin_reset();
  smart_pointer<WorkflowSession> session(svc->createSession());
  for (int i = 0; i < 3; ++i) session->add(new WorkflowTask(session.get(), 1));
  session->flush();
  std::set<std::string> labels;
  char buf[128];
  for (int i = 0; i < trace_standin_count(); ++i) {
    // Each begin record carries 1024 and a label joining a name for the operator's class with the
    // task id in brackets; the session numbers its three chains 0, 1 and 2.
    EXPECT_EQ(trace_standin_label(i, buf, sizeof(buf)), 1024u);
    labels.insert(buf);
  }
  EXPECT_EQ(labels, (std::set<std::string>{"11RecordingOp[0]", "11RecordingOp[1]", "11RecordingOp[2]"}));
  // One end marker per task.
  EXPECT_EQ(trace_standin_end_count(), 3);
}

TEST_F(ServiceTest, LoadAndUnloadAroundEveryTask) {
  // Core mask 1 leaves only d_node0, so one worker runs all four tasks.
  RecordingOp* op = addOp(1, NodeTypeDSP, 1);  // one worker only
  ASSERT_EQ(svc->startup(), 0);
  smart_pointer<WorkflowSession> session(svc->createSession());
  for (int i = 0; i < 4; ++i) session->add(new WorkflowTask(session.get(), 1));
  session->flush();
  EXPECT_EQ(op->loads.load(), 4);
  // A load comes before each of the 4 tasks and an unload between tasks, so the last run leaves
  // the operator loaded: 3 unloads.
  EXPECT_EQ(op->unloads.load(), 3);  // the last one run is not unloaded
}

// ------------------------------------------------------------------ sessions

struct ChainTask : WorkflowTask {
  // Every task of one chain shares the log pointer.
  ChainTask(WorkflowSession* s, int op, std::vector<int>* log) : WorkflowTask(s, op), mLog(log) {}
  std::vector<int>* mLog;
};

class LoggingOp : public RecordingOp {
 public:
  using RecordingOp::RecordingOp;
  int execute(int g, int l, WorkflowTask* t) override {
    // The op type is logged before the run is recorded, so the log shows the order within the
    // chain.
    static_cast<ChainTask*>(t)->mLog->push_back(getOpType());
    return RecordingOp::execute(g, l, t);
  }
};

class SessionTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // Op 2 on CPU, op 3 on NPU1 with core mask 1, op 1 on CPU, each sleeping 300 us.
    for (auto [op, node, core] : {std::tuple{2, NodeTypeCPU, 255}, std::tuple{3, NodeTypeNPU1, 1},
                                  std::tuple{1, NodeTypeCPU, 255}})
      svc->registerOp(new LoggingOp(svc.get(), op, node, &rec, core, 300));
    ASSERT_EQ(svc->startup(), 0);
    session = svc->createSession();
  }
  smart_pointer<WorkflowSession> session;
};

TEST_F(SessionTest, ChainsRunInOrderAndFlushWaitsForAll) {
  const int chains = 24;
  std::vector<std::vector<int>> logs(chains);
  std::vector<smart_pointer<WorkflowTask>> heads;  // the session lets go after flush
  for (int c = 0; c < chains; ++c) {
    heads.emplace_back(new ChainTask(session.get(), 2, &logs[c]));
    session->add(heads.back().get());
    // append adds to the newest chain, making each chain 2, 3, 1.
    session->append(new ChainTask(session.get(), 3, &logs[c]));
    session->append(new ChainTask(session.get(), 1, &logs[c]));
  }
  session->flush();
  // flush returns only after all 72 tasks have run.
  EXPECT_EQ(rec.size(), static_cast<size_t>(3 * chains));
  for (int c = 0; c < chains; ++c) {
    EXPECT_EQ(logs[c], (std::vector<int>{2, 3, 1})) << c;
    // The session numbers chains in add order, and every task of a chain gets that number.
    EXPECT_EQ(heads[c]->mTaskID, c);
    EXPECT_EQ(heads[c]->mNext->mTaskID, c);
    EXPECT_EQ(heads[c]->mNext->mNext->mTaskID, c);
  }
  for (const RunRecord& r : rec.records()) {
    if (r.opType == 3) {
      EXPECT_EQ(r.thread, "n_node10");
    }
  }
  // run on the flushed session returns 0.
  EXPECT_EQ(svc->run(session.get()), 0);
}

TEST_F(SessionTest, ChainIsPostedByTheNextAddOrFlush) {
  std::vector<int> logs[3];
  session->add(new ChainTask(session.get(), 2, &logs[0]));
  usleep(30 * 1000);
  // The newest chain stays open and is posted only by the next add or a flush.
  EXPECT_EQ(rec.size(), 0u);  // the newest chain is still open
  session->add(new ChainTask(session.get(), 2, &logs[1]));
  // The second add posts the first chain.
  ASSERT_TRUE(rec.waitFor(1));
  session->add(new ChainTask(session.get(), 2, &logs[2]));
  ASSERT_TRUE(rec.waitFor(2));
  usleep(30 * 1000);
  // After 30 ms the third chain is still not posted.
  EXPECT_EQ(rec.size(), 2u);
  session->flush();
  EXPECT_EQ(rec.size(), 3u);
  std::set<int> ids;
  for (const RunRecord& r : rec.records()) ids.insert(r.taskId);
  // Task ids 0, 1 and 2 follow the order of the adds.
  EXPECT_EQ(ids, (std::set<int>{0, 1, 2}));
}

TEST_F(SessionTest, FlushWithoutChainsReturns) { session->flush(); }

TEST_F(SessionTest, AddDropsALinkedSuccessorAndAppendReplacesOne) {
  std::vector<int> log;
  auto* head = new ChainTask(session.get(), 2, &log);
  head->mNext = new ChainTask(session.get(), 3, &log);
  session->add(head);
  // add drops the head's own successor, and append drops the tail's, so the chain is 2 then 1.
  EXPECT_FALSE(head->mNext);
  auto* tail = new ChainTask(session.get(), 1, &log);
  tail->mNext = new ChainTask(session.get(), 3, &log);
  session->append(tail);
  EXPECT_FALSE(tail->mNext);
  EXPECT_EQ(head->mNext.get(), tail);
  session->flush();
  EXPECT_EQ(log, (std::vector<int>{2, 1}));
}

TEST_F(SessionTest, AppendBeforeAddLeavesTheTaskToTheCaller) {
  std::vector<int> log;
  smart_pointer<WorkflowTask> loose(new ChainTask(session.get(), 2, &log));
  session->append(loose.get());
  // With no chain open, append does nothing: the count stays 1 and the id is still -1.
  EXPECT_EQ(loose->mRefCount, 1);
  EXPECT_EQ(loose->mTaskID, -1);
  // null is ignored by both add and append.
  session->add(nullptr);
  session->append(nullptr);
  session->flush();
  EXPECT_TRUE(log.empty());
}

TEST_F(SessionTest, SessionCanServeASecondBatch) {
  std::vector<int> a, b;
  session->add(new ChainTask(session.get(), 2, &a));
  session->flush();
  session->add(new ChainTask(session.get(), 2, &b));
  session->flush();
  // The first chain does not run again on the second flush.
  EXPECT_EQ(a, std::vector<int>{2});  // not run a second time
  EXPECT_EQ(b, std::vector<int>{2});
}

TEST_F(SessionTest, ChainThatCannotBeQueuedStillLetsFlushReturn) {
  std::vector<int> log;
  session->add(new ChainTask(session.get(), 2, &log));
  // No operator takes op 88, so the chain stops after op 2, logs that it ends, and flush still
  // returns.
  session->append(new ChainTask(session.get(), 88, &log));  // no operator anywhere
  session->append(new ChainTask(session.get(), 1, &log));
  standin::LogCapture cap;
  session->flush();
  EXPECT_EQ(log, std::vector<int>{2});
  EXPECT_TRUE(cap.contains("not queued, chain ends"));
}

// ------------------------------------------------------ chains given up

// A task that notes how the engine gave it up, if it did.
struct NotingTask : ChainTask {
  NotingTask(WorkflowSession* s, int op, std::vector<int>* log, int throwKind = 0)
      : ChainTask(s, op, log), mThrow(throwKind) {}
  // Workers call abandon from their own threads, so records are added under sLock.
  void abandon(int reason) override {
    std::lock_guard<std::mutex> g(sLock);
    sEnds.emplace_back(getOpType(), reason);
  }
  static std::vector<std::pair<int, int>> ends() {
    std::lock_guard<std::mutex> g(sLock);
    return sEnds;
  }
  int mThrow;  // 1: its work throws a runtime error, 2: it runs out of memory
  inline static std::mutex sLock;
  // Shared by every NotingTask; the tests clear it in SetUp and before each case.
  inline static std::vector<std::pair<int, int>> sEnds;
};

// Its work throws when its task asks for it; otherwise logs like the others.
class ThrowingOp : public LoggingOp {
 public:
  using LoggingOp::LoggingOp;
  int execute(int g, int l, WorkflowTask* t) override {
    // The cast takes every task these operators get to be a NotingTask.
    const int kind = static_cast<NotingTask*>(t)->mThrow;
    if (kind == 1) throw std::runtime_error("work failed");
    if (kind == 2) throw std::bad_alloc();
    return LoggingOp::execute(g, l, t);
  }
};

class GivenUpTest : public SessionTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // These operators get no core mask or sleep, so any worker of the group can run them.
    for (auto [op, node] : {std::pair{2, NodeTypeCPU}, std::pair{3, NodeTypeNPU1}, std::pair{1, NodeTypeCPU}})
      svc->registerOp(new ThrowingOp(svc.get(), op, node, &rec));
    ASSERT_EQ(svc->startup(), 0);
    session = svc->createSession();
    std::lock_guard<std::mutex> g(NotingTask::sLock);
    NotingTask::sEnds.clear();
  }
};

// A chain the engine cannot finish gives every task it will not run to its
// abandon, once, with the reason, and still counts as ended: flush returns,
// and a worker whose task threw keeps serving later chains.
TEST_F(GivenUpTest, TasksNotRunAreAbandonedAndTheWorkersLive) {
  using Ends = std::vector<std::pair<int, int>>;
  const struct {
    const char* what;
    // For each case, ran lists op types run in order and ends the abandon calls as op type and
    // reason.
    std::vector<int> ops;  // the chain's op types; 88 has no operator
    int throwAt;           // index of the task whose work throws, -1 none
    int throwKind;
    std::vector<int> ran;
    Ends ends;
  } cases[] = {
      {"successor not queued", {2, 88, 1}, -1, 0, {2}, {{88, TaskNotRun}, {1, TaskNotRun}}},
      {"head not queued", {88, 3, 1}, -1, 0, {}, {{88, TaskNotRun}, {3, TaskNotRun}, {1, TaskNotRun}}},
      {"work throws", {2, 3, 1}, 1, 1, {2}, {{3, TaskFailed}, {1, TaskNotRun}}},
      {"work runs out of memory", {2, 3, 1}, 0, 2, {}, {{2, TaskOutOfMemory}, {3, TaskNotRun}, {1, TaskNotRun}}},
      {"last task throws", {2, 3, 1}, 2, 1, {2, 3}, {{1, TaskFailed}}},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard<std::mutex> g(NotingTask::sLock);
      NotingTask::sEnds.clear();
    }
    std::vector<int> log;
    for (size_t k = 0; k < c.ops.size(); ++k) {
      // Only the task at throwAt is given throwKind.
      auto* t = new NotingTask(session.get(), c.ops[k], &log, static_cast<int>(k) == c.throwAt ? c.throwKind : 0);
      if (k == 0)
        session->add(t);
      else
        session->append(t);
    }
    session->flush();
    EXPECT_EQ(log, c.ran) << c.what;
    EXPECT_EQ(NotingTask::ends(), c.ends) << c.what;

    // Every worker of the group still takes work.
    std::vector<std::vector<int>> logs(8);
    // Eight chains of op 2 then op 1 after each case: each must run both, in order.
    for (auto& l : logs) {
      session->add(new NotingTask(session.get(), 2, &l));
      session->append(new NotingTask(session.get(), 1, &l));
    }
    session->flush();
    for (const auto& l : logs) EXPECT_EQ(l, (std::vector<int>{2, 1})) << c.what;
  }
}

// ---------------------------------------------------------- failed startup

class BrokenGroupService : public WorkflowServiceImpl {
 public:
  // Builds only the CPU group of 4 workers and a DSP slot holding a group made with node type 9.
  int configureWorkflow() override {
    mGroups[NodeTypeCPU] = new WorkflowNodeGroup(this, NodeTypeCPU, 4);
    // A group that has fewer workers than it was asked for cannot start.
    mGroups[NodeTypeDSP] = new WorkflowNodeGroup(this, 9, 2);
    return 0;
  }
};

TEST(ServiceStartup, FailedGroupStopsWhatStartedAndReportsIt) {
  Recorder rec;
  smart_pointer<WorkflowService> svc(new BrokenGroupService);
  ASSERT_EQ(svc->init(), 0);
  auto* op = new RecordingOp(svc.get(), 1, NodeTypeCPU, &rec);
  svc->registerOp(op);
  // startup returns -1; the CPU group it started is stopped again, the operator sees init and
  // destroy once each, and no c_node0 thread is left.
  EXPECT_EQ(svc->startup(), -1);
  auto* s = static_cast<WorkflowServiceImpl*>(svc.get());
  EXPECT_FALSE(s->isStarted());
  WorkflowNodeGroup* cpu = s->getGroup(NodeTypeCPU);
  EXPECT_FALSE(cpu->isRunning());
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(cpu->getNode(i)->isStarted());
  EXPECT_EQ(op->inits.load(), 1);
  EXPECT_EQ(op->destroys.load(), 1);
  EXPECT_FALSE(systemThreadNames().count("c_node0"));
  svc->destroy();
}

TEST(ServiceStartup, WorkerThatFailsStopsTheEarlierWorkersOfItsGroup) {
  Recorder rec;
  smart_pointer<WorkflowService> svc(createWorkflowService());
  ASSERT_EQ(svc->init(), 0);
  auto* op = new RecordingOp(svc.get(), 1, NodeTypeCPU, &rec);
  svc->registerOp(op);
  auto* s = static_cast<WorkflowServiceImpl*>(svc.get());
  WorkflowNodeGroup* cpu = s->getGroup(NodeTypeCPU);
  // A worker already running refuses its group's startup; its loop ends at
  // once because the group is not running.
  WorkflowNode* second = cpu->getNode(1);
  // Starting node 1 here makes it already running when the group's startup reaches it.
  ASSERT_EQ(second->startup(0), 0);
  EXPECT_EQ(svc->startup(), -1);
  EXPECT_FALSE(s->isStarted());
  EXPECT_FALSE(cpu->isRunning());
  EXPECT_FALSE(cpu->getNode(0)->isStarted());
  // Groups after CPU are never started.
  for (int t = NodeTypeGPU; t < NodeTypeCount; ++t) EXPECT_FALSE(s->getGroup(t)->isRunning()) << t;
  EXPECT_EQ(op->inits.load(), 1);
  EXPECT_EQ(op->destroys.load(), 1);
  // The failed startup left node 1 as it found it, so the test's own stop still returns 0.
  EXPECT_EQ(second->stop(), 0);
  // Nothing is left half started: a second attempt starts every worker.
  EXPECT_EQ(svc->startup(), 0);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(cpu->getNode(i)->isStarted()) << i;
  EXPECT_EQ(svc->stop(), 0);
  svc->destroy();
}

// ---------------------------------------------------------------- GPU node

}  // namespace
