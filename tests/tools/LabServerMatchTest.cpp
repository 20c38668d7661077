// The development server's match rights and egg arithmetic, driven in the
// test's own process (so that UndefinedBehaviorSanitizer sees the server's
// arithmetic): a match has exactly the two users its first lobby call
// names; only they may act on it; a result never makes a match; a bet and
// a stake are at most the staker's balance; values beyond the ranges are
// refused with the member named.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "LabApi.h"
#include "platform/core/Json.h"
#include "platform/io/Codec.h"

namespace lab {
namespace {

using labserver::LabApi;

// Requests are built by hand and passed straight to LabApi::Handle, so the tests need no socket
// and no second process. The fixture sends game calls as a chosen user, then reads the outcome
// back through the GET pages under /_lab/, so checks compare balances, players and records as well
// as statuses. Within a test every call reaches the same api object and order matters: a lobby
// call makes the match, bets follow, and a result settles it. The last two tests cover the bounds
// of users and switches, as parsed from text and as sent in requests.
constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();

class MatchRights : public ::testing::Test {
 protected:
  // Users 7 and 8 play the matches and 9 is the outsider. Eggs are not set here, so the tests rely
  // on the default balance of a LabUser being 100.
  static labserver::LabOptions Options() {
    labserver::LabOptions o;
    for (std::int64_t uid : {7, 8, 9}) {
      labserver::LabUser u;
      u.uid = uid;
      // Must stay the same text as the token header built in Call.
      u.token = "tok-" + std::to_string(uid);
      o.users.push_back(u);
    }
    return o;
  }
  // A JSON call by `uid` with sound identification headers.
  labserver::ServerResponse Call(std::int64_t uid, const std::string& endpoint, const lab::Json& body) {
    labserver::ServerRequest r;
    r.method = "POST";
    r.path = r.target = "/api8101/brel" + endpoint;
    // One fixed string feeds "now", "unity" and, in Base64, "s", so the three headers agree with
    // each other.
    const std::string now = "1766534400123";
    r.headers = {{"content-type", "application/json"},
                 {"uid", Base64Encode(std::to_string(uid))},
                 {"now", now},
                 {"s", Base64Encode(now)},
                 {"token", "tok-" + std::to_string(uid)},
                 {"unity", now},
                 {"X-Requested-With", "XMLHttpRequest"}};
    r.body = body.dump();
    r.fromLoopback = true;
    return api.Handle(r);
  }
  lab::Json Control(const std::string& what) {
    labserver::ServerRequest r;
    r.method = "GET";
    r.path = r.target = "/_lab/" + what;
    r.fromLoopback = true;
    return lab::ParseJsonOrDiscarded(api.Handle(r).body);
  }
  // Reads the balance the server reports. A user who is not listed gives -1, which no expected
  // balance equals, so a missing user fails the check.
  std::int64_t Eggs(std::int64_t uid) {
    // The reply is kept in a named variable because the loop walks a reference into it; looping
    // over Control("users")["users"] directly could leave that reference dangling.
    const lab::Json users = Control("users");
    for (const auto& u : users["users"])
      if (u["uid"] == uid) return u["eggs"].get<std::int64_t>();
    return -1;
  }
  bool RecordExists(std::int64_t id) {
    const lab::Json records = Control("records");
    for (const auto& r : records["records"])
      if (r["id"] == id) return true;
    return false;
  }
  // Lobby call of `uid` naming `pkUid` as the other player. The first one for a `pkId` makes the
  // match; the same call from the other side makes that user join.
  int Ok(std::int64_t uid, std::int64_t pkId, std::int64_t pkUid) {
    return Call(uid, "/unityPk/pkUnityOk", {{"uid", uid}, {"pkUid", pkUid}, {"pkId", pkId}, {"markname", "m"}}).status;
  }
  int Bet(std::int64_t uid, std::int64_t pkId, std::int64_t pkUid, std::int64_t egg) {
    return Call(uid, "/unityPk/sendUnityPkEgg",
                {{"uid", uid}, {"pkUid", pkUid}, {"pkId", pkId}, {"egg", egg}, {"invite", 1}})
        .status;
  }
  // A match result sent by `sender`, naming `inviter` in "uid".
  labserver::ServerResponse Result(std::int64_t sender, std::int64_t id, std::int64_t inviter, std::int64_t geteggs,
                                   std::int64_t beteggs, std::int64_t score = 90, std::int64_t pkscore = 70,
                                   const char* endpoint = "/experimentdetails/unityDoubleClearing") {
    // "uid2" is the sender even when the sender is also the inviter, as in Result(7, 620, 7, ...).
    // There "geteggs" is the stake of 7 and "beteggs" that of the opponent.
    return Call(sender, endpoint,
                {{"id", id},
                 {"uid", inviter},
                 {"time", "02:00"},
                 {"geteggs", geteggs},
                 {"score", score},
                 {"beteggs", beteggs},
                 {"pkscore", pkscore},
                 {"uid2", sender},
                 {"schedule", 100.0}});
  }

  // Googletest builds a new fixture for each TEST_F, so matches and balances never carry over from
  // one test to the next.
  LabApi api{Options()};
};

// User 7 names user 8 as the inviter of a match nobody made, and as the
// loser of one that 8 never joined: no egg moves either way.
TEST_F(MatchRights, AResultNeverMakesAMatchNorMovesTheEggsOfAUserWhoNeverJoined) {
  EXPECT_EQ(Result(7, 600, 8, 60, 0, 0, 100).status, 404);
  EXPECT_FALSE(RecordExists(600)) << "a result makes no match";
  EXPECT_EQ(Result(7, 600, 7, 0, 60, 100, 0, "/experimentdetails/unityPkSurrenderAndScore").status, 404);
  EXPECT_FALSE(RecordExists(600));

  ASSERT_EQ(Ok(7, 601, 8), 200);  // 7's lobby names 8: the match of 7 and 8; 8 never joins
  // The result is accepted, yet the stake of 60 stays put: a transfer would have left 7 with 160
  // and 8 with 40.
  EXPECT_EQ(Result(7, 601, 8, 60, 0, 0, 100).status, 200);
  EXPECT_EQ(Eggs(7), 100);
  EXPECT_EQ(Eggs(8), 100) << "the eggs of a user who never joined the match stay";
}

TEST_F(MatchRights, OnlyTheTwoUsersOfTheLobbyActOnTheirMatch) {
  ASSERT_EQ(Ok(7, 610, 8), 200);
  const lab::Json players = Control("players")["players"];
  // Both users are listed after a single lobby call, the caller first.
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(players[0]["uid"], 7);
  EXPECT_EQ(players[1]["uid"], 8);
  struct Case {
    const char* what;
    std::int64_t caller;
    std::string endpoint;
    lab::Json body;
    int status;
  };
  const Case cases[] = {
      {"a third user's lobby call",
       9,
       "/unityPk/pkUnityOk",
       {{"uid", 9}, {"pkUid", 7}, {"pkId", 610}, {"markname", "m"}},
       403},
      {"a third user's bet",
       9,
       "/unityPk/sendUnityPkEgg",
       {{"uid", 9}, {"pkUid", 8}, {"pkId", 610}, {"egg", 1}, {"invite", 0}},
       403},
      {"a third user's step",
       9,
       "/unityPk/unityPkStep",
       {{"uid", 9},
        {"pkuid", 7},
        {"pkid", 610},
        {"invite", 0},
        {"step", 1},
        {"pkStep", 0},
        {"schedule", "50"},
        {"score", 50},
        {"markname", "m"},
        {"type", nullptr}},
       403},
      {"a third user's exit",
       9,
       "/unityPk/unityExitPk",
       {{"uid", 9}, {"pkuid", 7}, {"pkid", 610}, {"markname", "m"}},
       403},
      {"a third user's record", 9, "/experimentdetails/getExperimentDetailsById", {{"id", 610}, {"userId", 9}}, 403},
      {"a player naming a third user",
       7,
       "/unityPk/pkUnityOk",
       {{"uid", 7}, {"pkUid", 9}, {"pkId", 610}, {"markname", "m"}},
       409},
      {"a match with oneself",
       7,
       "/unityPk/pkUnityOk",
       {{"uid", 7}, {"pkUid", 7}, {"pkId", 611}, {"markname", "m"}},
       409},
      {"a match with an unknown user",
       7,
       "/unityPk/pkUnityOk",
       {{"uid", 7}, {"pkUid", 12345}, {"pkId", 612}, {"markname", "m"}},
       404},
  };
  // The cases run in order against the same match, so one that wrongly succeeded could also upset
  // the checks after it. An outsider gets 403, while a player who names the wrong opponent gets
  // 409.
  for (const Case& c : cases) EXPECT_EQ(Call(c.caller, c.endpoint, c.body).status, c.status) << c.what;
  EXPECT_EQ(Result(9, 610, 7, 5, 5).status, 403) << "a third user's result";
  // Naming oneself as the inviter does not help: the sender still has to be one of the two
  // players.
  EXPECT_EQ(Result(9, 610, 9, 5, 5).status, 403);
  EXPECT_EQ(Result(7, 610, 9, 5, 5).status, 409) << "a result naming a third user as the inviter";
  EXPECT_EQ(Control("players")["players"].size(), 2u) << "nobody joined on the way";
  // The refused lobby calls for 611 and 612 must leave nothing behind.
  EXPECT_FALSE(RecordExists(611));
  EXPECT_FALSE(RecordExists(612));
  EXPECT_EQ(Eggs(7), 100);
  EXPECT_EQ(Eggs(8), 100);
  EXPECT_EQ(Eggs(9), 100);
}

TEST_F(MatchRights, BetsAndStakesAreAtMostTheBalanceAndTheWinnerTakesThemOnce) {
  // Both sides have to join, since eggs do not move for a user who never did.
  ASSERT_EQ(Ok(7, 620, 8), 200);
  ASSERT_EQ(Ok(8, 620, 7), 200);
  // Bets: from 0 to the caller's balance.
  for (std::int64_t bad : {std::int64_t{-1}, std::int64_t{101}, kHuge, std::numeric_limits<std::int64_t>::min()})
    EXPECT_EQ(Bet(7, 620, 8, bad), 400) << bad;
  EXPECT_EQ(Bet(7, 620, 8, 5), 200);
  EXPECT_EQ(Bet(8, 620, 7, 3), 200);
  // Stakes out of range, beyond a balance, or not the bet that was made:
  // refused, nothing moves, the match stays open.
  struct Case {
    std::int64_t geteggs, beteggs;
    int status;
  };
  // The 400 rows are out of range or above the balance of 100, such as 101. The 409 rows are
  // affordable but differ from the bets of 5 and 3 made above.
  for (const Case& c : {Case{kHuge, 1, 400}, Case{5, kHuge, 400}, Case{-5, 3, 400}, Case{5, -3, 400},
                        Case{kHuge, kHuge, 400}, Case{101, 3, 400}, Case{5, 4, 409}, Case{4, 3, 409}}) {
    const labserver::ServerResponse r = Result(7, 620, 7, c.geteggs, c.beteggs);
    EXPECT_EQ(r.status, c.status) << c.geteggs << " " << c.beteggs << ": " << r.body;
    // Still 100 although 5 was bet: a bet alone takes nothing from the balance, only the result
    // does.
    EXPECT_EQ(Eggs(7), 100);
    EXPECT_EQ(Eggs(8), 100);
  }
  // Scores are compared, never added: the largest are fine.
  EXPECT_EQ(Result(7, 620, 7, 5, 3, kHuge, kHuge - 1).status, 200);
  // 7 gets its own 5 back and gains the 3 of user 8, so 100 becomes 103 and 8 drops to 97.
  EXPECT_EQ(Eggs(7), 103) << "the winner takes both stakes";
  EXPECT_EQ(Eggs(8), 97);
  // The other player reports the same match with the scores turned round. The call is answered
  // with 200, but the match is already settled, so the first result stands.
  EXPECT_EQ(Result(8, 620, 7, 5, 3, 0, 100).status, 200);
  EXPECT_EQ(Eggs(7), 103) << "eggs move once";
  EXPECT_EQ(Eggs(8), 97);
}

TEST_F(MatchRights, UserBalancesAreBounded) {
  labserver::LabUser u;
  // The last of the five fields is the balance; both ends of the range, 0 and kMaxEggs, are
  // accepted.
  EXPECT_TRUE(LabApi::ParseUser("7:t:n:h:0", u));
  EXPECT_TRUE(LabApi::ParseUser("7:t:n:h:" + std::to_string(LabApi::kMaxEggs), u));
  for (const std::string& bad :
       std::vector<std::string>{"7:t:n:h:-1", "7:t:n:h:" + std::to_string(LabApi::kMaxEggs + 1),
                                "7:t:n:h:9223372036854775807", "7:t:n:h:99999999999999999999"})
    EXPECT_FALSE(LabApi::ParseUser(bad, u)) << bad;
}

// Test switches: delays the timers can hold, counts an int holds.
TEST(LabApiBounds, SwitchDelaysAndCountsAreBounded) {
  labserver::LabSwitch sw;
  // The form is path=mode:seconds*times. This count is the largest allowed, as 1000001 is refused
  // below.
  EXPECT_TRUE(LabApi::ParseSwitch("/a=slow:3600*1000000", sw));
  for (const char* bad : {"/a=slow:1e300", "/a=slow:nan", "/a=slow:inf", "/a=slow:-1", "/a=drop*1000001",
                          "/a=drop*9223372036854775807", "/a=drop*99999999999999999999"})
    EXPECT_FALSE(LabApi::ParseSwitch(bad, sw)) << bad;
  LabApi api{labserver::LabOptions{}};
  // Sends a GET when the body is empty and a POST otherwise. "/_lab/slow?seconds=nan" is split
  // into the path "/_lab/slow" and the query "seconds=nan".
  auto control = [&](const std::string& target, const std::string& body) {
    labserver::ServerRequest r;
    r.method = body.empty() ? "GET" : "POST";
    r.target = target;
    r.path = target.substr(0, target.find('?'));
    // Without the npos test a target with no '?' would become its own query, because npos + 1
    // wraps to 0.
    r.query = target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
    r.body = body;
    r.fromLoopback = true;
    return api.Handle(r).status;
  };
  EXPECT_EQ(control("/_lab/slow?seconds=1e300", ""), 400);
  EXPECT_EQ(control("/_lab/slow?seconds=nan", ""), 400);
  EXPECT_EQ(control("/_lab/switch", R"({"path": "/x", "mode": "slow", "seconds": 1e300})"), 400);
  EXPECT_EQ(control("/_lab/switch", R"({"path": "/x", "mode": "drop", "times": 9223372036854775807})"), 400);
  // This is the largest unsigned 64-bit value; converted to a signed one it would turn into -1 and
  // slip under an upper bound.
  EXPECT_EQ(control("/_lab/switch", R"({"path": "/x", "mode": "drop", "times": 18446744073709551615})"), 400);
  // A switch within the bounds is accepted, so the refusals above come from the values and not
  // from the shape of the request.
  EXPECT_EQ(control("/_lab/switch", R"({"path": "/x", "mode": "slow", "seconds": 2, "times": 3})"), 200);
}

}  // namespace
}  // namespace lab
