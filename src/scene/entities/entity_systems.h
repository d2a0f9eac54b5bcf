#pragma once
// The passes over the entity world: the per-frame update (physics, texts,
// character sizes, a share of the way systems' walk tests, draw order, scene
// scroll, transforms, alpha fades, particles), the draw pass of one root, the snoop pass, the start-up
// registration of the component callbacks, and the helpers with which owners
// set fades, transforms, interaction areas and condition-driven visibility.
//
// Draw order is the `EParent` pool's after the update: ascending `Level`,
// `Parent`, `Depth`. Matrices map entity coordinates to screen coordinates;
// `Multiply(a, b)` applies a first.
#include <cstdint>
#include <span>

#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"
#include "scene/entities/entity_world.h"

class TEventHandlerInterface;
class TKestraluneObject;
class TShader;

void RunEntitySystems(int32_t milliseconds, const TPoint& screenOffset);
void PropagateEntityTransforms();
void RenderEntities(TEntity root);
void DrawSnoopAnimations();
// Once at start-up: the physics debug drawer and the component callbacks.
void SetupEntityWorld();
// The physics debug drawer that SetupEntityWorld attached.
class b2DrawKes;
b2DrawKes* GetPhysicsDebugDrawer();

// The sort of the order step: (Level, Parent, Depth) ascending, then the
// draw, hit-test, transform and activity pools follow it.
void SortEntityDrawOrder();
// The 0x00BBGGRR tint of a colour under a brightness, each channel held to
// 0..255.
int32_t ComputeTint(float red, float green, float blue, float brightness);

void LogEntityComponents(TEntity entity);
// "<entity>," then each held component's name after its first blank and a
// comma, then a line end.
std::string DescribeEntityComponents(TEntity entity);

void SetEntityAlpha(TEntity entity, int32_t percent, int32_t milliseconds);
void UpdateEntityTransform(TKestraluneObject* object, TEntity entity, int32_t rotationField, int32_t centreField,
                           int32_t scaleXField, int32_t scaleYField, int32_t offsetField, int32_t shaderSetField,
                           TShader* defaultShader);
void SetInteractionArea(TEntity entity, TKestraluneObject* object, std::span<const TPoint> points);
TRect GetAnimationBounds(TEntity entity);

bool EvaluateConditionAndValue(TKestraluneObject* object, int32_t conditionField, int32_t negateField,
                               int32_t valueField, int32_t compareField, int32_t operatorField);
void ListenToConditionAndValue(TKestraluneObject* object, TEventHandlerInterface* handler, int32_t conditionField,
                               int32_t valueField, TKesObjRefList& listened);
void StopListeningToConditionAndValue(TKestraluneObject* object, TEventHandlerInterface* handler,
                                      int32_t valueField, TKesObjRefList& listened);
// `format` has one %s and one %d.
TString FormatNameAndId(const char16_t* format, const TString& name, int32_t id);
