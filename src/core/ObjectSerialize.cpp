/*
 * Describes a class by running its own transfer code against an emptied tree.
 */
#include "core/ObjectSerialize.h"

#include "core/BaseObject.h"
#include "serialize/ProxyTransfer.h"
#include "serialize/TypeTree.h"

void GenerateTypeTree(Object& object, TypeTree* tree, int options) {
    *tree = TypeTree();
    Object::RTTI* rtti = Object::ClassIDToRTTI(object.GetClassID());
    // A class without RTTI is described with size 0.
    ProxyTransfer proxy(*tree, options, &object, rtti ? rtti->size : 0);
    object.VirtualRedirectTransfer(proxy);
}
