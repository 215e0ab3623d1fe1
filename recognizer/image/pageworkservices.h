// Gives the page object the image code's work at its end: the image
// maker's reset and the release of the page rasters (the rasters and the
// image maker register it when first used).
#pragma once

void RegisterImagePageWork();
