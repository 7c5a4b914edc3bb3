#pragma once
// The six effect entries, in the order the show runs them.
namespace show {

void runEffectA();  // the flying lettering slab with motion blur
void runEffectB();  // the delayed torus silhouette
void runEffectC();  // the rolling textured prism, ending with the news page
void runEffectD();  // the rotozoom with the glass cube
void runEffectE();  // swirling rings over two texture layers
void runEffectF();  // the spinning flat silhouettes

}  // namespace show
