#pragma once
// Two-dimensional textures whose pixels lie in a resource bundle, as disc files store them.
#include "gfx/Texture2D.h"
#include "serialize/ResourceBundle.h"

namespace testsupport {

// Sets the texture up from its stored form with the bundle reference rid: width x height in
// format, one image, with or without its mips, bilinear, repeating. The bundle must be
// registered (bundle::s_Registry) while this reads, since the texture views its memory; the
// texture's writer then stores the reference and a 4-byte placeholder. False when the read
// refuses the texture.
bool ReadBundleTexture(Texture2D& texture, const bundle::ResourceId& rid, int width, int height,
                       TextureFormat format, bool mips);

} // namespace testsupport
