#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Value.h"

class NSBundle;
class NSObject;

// The multi-photo picker's interface files, registered with a bundle:
//   "MyImagePicker"                              the picker's bars
//   "MIPRootViewController"                      the album list's table
//   "MIPAlbumContentsViewController"             an album's grid table
//   "MIPAlbumContentsTableViewCell"              one grid row (four thumbnails);
//                                                sets its owner's tmpCell
//   "MIPAssetsDataIsInaccessibleViewController"  the explanation screen
// Each builds its objects for its owner and fills the owner's outlets.
void registerImagePickerInterfaces(NSBundle& bundle);

// Loads one of them from the main bundle for an owner; raises
// NSInternalInconsistencyException, as the platform does, when the running
// application has no interface file of that name.
Array loadImagePickerInterface(const std::string& name, const std::shared_ptr<NSObject>& owner);
