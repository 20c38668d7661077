// The tube, the two-point lines and the face-the-camera components on a
// live scene: what their meshes and end points are after the frames a
// user would see.

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "actions/LineUtils.h"
#include "actions/LookAtCamera.h"
#include "platform/content/ComponentTypes.h"
#include "platform/content/Template.h"
#include "platform/scene3d/LineRenderer.h"
#include "platform/scene3d/Mesh.h"
#include "platform/scene3d/Renderer.h"
#include "plugins/interaction/TubeRenderer.h"
#include "plugins/interaction/WireFixture.h"
#include "support/ExpectVec.h"

namespace lab::test {
namespace {

class LinesTest : public WireFixture {
 protected:
  TubeRenderer* Tube(std::vector<glm::vec3> points, bool closed = false, bool caps = true, int segments = 8) {
    SceneObject* o = engine.GetScene().CreateObject("Tube");
    auto* tube = o->AddComponent<TubeRenderer>();
    tube->points = std::move(points);
    tube->closedLoop = closed;
    tube->addCaps = caps;
    tube->segments = segments;
    engine.Step();  // started: the mesh is built
    return tube;
  }
};

TEST_F(LinesTest, TubeCountsFollowThePathAndItsCaps) {
  struct Case {
    std::vector<glm::vec3> points;
    bool closed, caps;
    int segments;
    size_t vertices, triangles;
  };
  const Case cases[] = {
      {{{0, 0, 0}}, false, true, 8, 0, 0},                         // one point: empty
      {{{0, 0, 0}, {0, 0, 1}}, false, true, 8, 16 + 18, 16 + 16},  // 8n + 18, 16(n-1) + 16
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}}, false, true, 8, 32 + 18, 48 + 16},
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, true, true, 8, 24, 48},    // closed: n sections, no caps
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, false, false, 8, 24, 32},  // open without caps
      {{{0, 0, 0}, {0, 0, 1}}, false, true, 1, 6 + 8, 6 + 6},        // one segment is raised to 3
  };
  for (const Case& c : cases) {
    TubeRenderer* tube = Tube(c.points, c.closed, c.caps, c.segments);
    ASSERT_TRUE(tube->mesh);
    EXPECT_EQ(tube->mesh->VertexCount(), c.vertices) << c.points.size() << " points";
    EXPECT_EQ(tube->mesh->TriangleCount(), c.triangles) << c.points.size() << " points";
    // The mesh is the one the object's filter shows, drawn by its renderer with a material.
    auto* filter = tube->Owner()->GetComponent<MeshFilter>();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->sharedMesh, tube->mesh);
    ASSERT_NE(tube->Owner()->GetComponent<MeshRenderer>(), nullptr);
    EXPECT_NE(tube->Owner()->GetComponent<MeshRenderer>()->SharedMaterial(), nullptr);
  }
}

TEST_F(LinesTest, TubeRingsAreRoundForAVerticalPathAndCollapseAtARepeatedEnd) {
  // Tangent parallel to up: the ring uses the right axis and keeps its radius.
  TubeRenderer* vertical = Tube({{0, 0, 0}, {0, 2, 0}});
  for (int j = 0; j < 8; ++j) {
    const glm::vec3 v = vertical->mesh->Vertices()[j];
    EXPECT_NEAR(glm::length(glm::vec2(v.x, v.z)), 0.1f, 1e-5f) << j;
    EXPECT_NEAR(v.y, 0.0f, 1e-6f);
  }
  // A repeated last point: that end's tangent is zero, so its ring is the point.
  TubeRenderer* repeated = Tube({{0, 0, 0}, {0, 0, 1}, {0, 0, 1}});
  for (int j = 16; j < 24; ++j) ExpectVec(repeated->mesh->Vertices()[j], {0, 0, 1}, 1e-6f);
  // Fewer than two points after a rebuild clears what was there.
  repeated->points = {{0, 0, 0}};
  repeated->RebuildMesh();
  EXPECT_EQ(repeated->mesh->VertexCount(), 0u);
  EXPECT_EQ(repeated->mesh->TriangleCount(), 0u);
}

TEST_F(LinesTest, TubeAndLineComeFromATemplate) {
  const char* text = R"({"format": 1, "name": "Pipe", "children": [
      {"name": "tube", "components": [{"type": "TubeRenderer", "points": [[0, 0, 0], [1, 0, 0], [1, 1, 0]],
                                       "radius": 0.05, "segments": 6, "addCaps": false}]},
      {"name": "end"},
      {"name": "line", "components": [{"type": "LineRenderer"}, {"type": "MyLine", "TransformB": "/end"}]}]})";
  EXPECT_EQ(ReadTemplateProblems(text, "Pipe.json", nullptr), 0);
  std::unique_ptr<SceneObject> original = ReadTemplateText(text, "Pipe.json", nullptr);
  ASSERT_TRUE(original);
  SceneObject* pipe = engine.GetScene().Instantiate(*original);
  pipe->Find("end")->transform.SetPosition({2, 3, 4});
  engine.Step();
  auto* tube = pipe->Find("tube")->GetComponent<TubeRenderer>();
  ASSERT_NE(tube, nullptr);
  EXPECT_EQ(tube->mesh->VertexCount(), 18u);
  EXPECT_EQ(tube->mesh->TriangleCount(), 24u);
  auto* line = pipe->Find("line")->GetComponent<LineRenderer>();
  // The copy's line points at the copy's "end", not at the template's.
  ExpectVec(line->GetPosition(1), {2, 3, 4});
  EXPECT_FLOAT_EQ(line->startWidth, MyLine::kWidth);
  EXPECT_FLOAT_EQ(line->endWidth, MyLine::kWidth);
  EXPECT_TRUE(line->generateLightingData);
}

TEST_F(LinesTest, LeaderLineRunsToTheModelOrToItsAnchorAndFollowsIt) {
  SceneObject* model = root->CreateChild("Bulb");
  model->transform.SetPosition({1, 0, 0});
  SceneObject* from = engine.GetScene().CreateObject("from");
  from->transform.SetPosition({0, 1, 0});

  auto* plain = from->AddComponent<LineUtils>();
  plain->init(model, lab::Json::parse(R"({"model": "Bulb"})"));
  LineRenderer* line = plain->LineRender.Get();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->SharedMaterial(), materials["Materials/line"]);
  EXPECT_FLOAT_EQ(line->widthMultiplier, 0.001f);
  EXPECT_TRUE(line->useWorldSpace);
  EXPECT_EQ(line->PositionCount(), 2);
  engine.Step();
  ExpectVec(line->GetPosition(0), {0, 1, 0});
  ExpectVec(line->GetPosition(1), {1, 0, 0});  // the model's origin
  model->transform.SetPosition({1, 2, 0});
  engine.Step();
  ExpectVec(line->GetPosition(1), {1, 2, 0});

  SceneObject* from2 = engine.GetScene().CreateObject("from2");
  auto* anchored = from2->AddComponent<LineUtils>();
  anchored->init(model, lab::Json::parse(R"({"transform": [[0, 0.5, 0], [0, 0, 0], [1, 1, 1]]})"));
  SceneObject* dot = anchored->linDotObject.Get();
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(dot->Name(), "LinDot");
  EXPECT_EQ(dot->Parent(), model);
  engine.Step();
  ExpectVec(anchored->LineRender->GetPosition(1), {1, 2.5f, 0});
  // Destroying the line's object takes its anchor with it.
  Ref<SceneObject> dotRef(dot);
  engine.GetScene().Destroy(from2);
  engine.Step();
  EXPECT_FALSE(dotRef);

  // A malformed "transform": an error line and the line ends at the model.
  SceneObject* from3 = engine.GetScene().CreateObject("from3");
  auto* broken = from3->AddComponent<LineUtils>();
  broken->init(model, lab::Json::parse(R"({"transform": [[0, "x", 0]]})"));
  EXPECT_EQ(broken->TransformB.Get(), model);
  EXPECT_EQ(model->Find("LinDot"), nullptr);
  EXPECT_GE(log.CountStartingWith("LinDot on "), 1);
}

TEST_F(LinesTest, CardLineStartsAtTheModelsScreenPointWithItsDepth) {
  SceneObject* model = root->CreateChild("Meter");
  model->transform.SetPosition({0.5f, 0.25f, 3});
  SceneObject* card = engine.GetScene().CreateObject("card");
  card->transform.SetPosition({300, 200, 0});
  auto* line2 = card->AddComponent<LineUtils2>();
  EXPECT_EQ(line2->mainCamera.Get(), camera);
  line2->init(model, lab::Json::object());
  SceneObject* img = line2->TransformC.Get();
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->Name(), "LinImg");
  EXPECT_EQ(img->Parent(), card);
  LineRenderer* line = img->GetComponent<LineRenderer>();
  ASSERT_NE(line, nullptr);
  EXPECT_FLOAT_EQ(line->widthMultiplier, 10.0f);
  engine.Step();
  const glm::vec3 screen = camera->WorldToScreenPoint({0.5f, 0.25f, 3});
  ExpectVec(line->GetPosition(0), screen, 1e-3f);
  EXPECT_NEAR(line->GetPosition(0).z, 8.0f, 1e-4f);  // depth from the camera
  ExpectVec(line->GetPosition(1), {300, 200, 0});
}

TEST_F(LinesTest, LabelsFaceTheCameraWithItsRoll) {
  SceneObject* label = engine.GetScene().CreateObject("label");
  label->transform.SetPosition({0, 0, 2});
  auto* face = label->AddComponent<LookAtCamera2>();
  SceneObject* other = engine.GetScene().CreateObject("other");
  other->transform.SetPosition({1, 0, 0});
  other->AddComponent<LookAtCamera>();
  cameraObject->transform.SetEulerAngles({20, 30, 10});
  engine.Step();
  EXPECT_EQ(face->mainCamera.Get(), camera);
  // (-x, y + 180, z) of the camera's angles.
  const glm::quat expected = QuatFromEuler({-20, 210, 10});
  EXPECT_NEAR(std::fabs(glm::dot(label->transform.Rotation(), expected)), 1.0f, 1e-5f);
  // LookAtCamera: its forward points at the camera.
  const glm::vec3 toCamera = glm::normalize(cameraObject->transform.Position() - other->transform.Position());
  ExpectVec(other->transform.Forward(), toCamera, 1e-4f);
  // The camera moves: both follow in the same frame.
  cameraObject->transform.SetEulerAngles({0, 90, 0});
  cameraObject->transform.SetPosition({-3, 0, 0});
  engine.Step();
  EXPECT_NEAR(std::fabs(glm::dot(label->transform.Rotation(), QuatFromEuler({0, 270, 0}))), 1.0f, 1e-5f);
  ExpectVec(other->transform.Forward(), {-1, 0, 0}, 1e-4f);
}

}  // namespace
}  // namespace lab::test
