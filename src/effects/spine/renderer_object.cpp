/*
 * Disposes of the held object on destruction or replacement; setting the same pointer again keeps
 * the object and changes just its dispose function.
 */
#include "effects/spine/renderer_object.h"

namespace spine {

HasRendererObject::~HasRendererObject() {
  if (dispose_ && rendererObject_) dispose_(rendererObject_);
}

void HasRendererObject::setRendererObject(void* rendererObject, DisposeRendererObject dispose) {
  if (dispose_ && rendererObject_ && rendererObject_ != rendererObject) dispose_(rendererObject_);
  rendererObject_ = rendererObject;
  dispose_ = dispose;
}

}  // namespace spine
