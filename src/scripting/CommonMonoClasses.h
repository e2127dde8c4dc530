#pragma once
// The managed classes and static helper methods the bridge and the bindings use all the time,
// looked up once after the engine assembly loads and read directly afterwards. All null until
// then, and again when the engine assembly is missing.
typedef struct _MonoClass MonoClass;
typedef struct _MonoMethod MonoMethod;

struct CommonMonoClasses {
    MonoClass* monoBehaviour;
    MonoClass* component;
    MonoClass* scriptableObject;
    MonoClass* vector2;
    MonoClass* vector3;
    MonoClass* vector4;
    MonoClass* rect;
    MonoClass* quaternion;
    MonoClass* matrix4x4;
    MonoClass* resolution;
    MonoClass* particle;
    MonoClass* color;
    MonoClass* raycastHit;
    MonoClass* animationState;
    MonoClass* refCounted;
    MonoClass* collider;
    MonoClass* camera;
    MonoClass* renderTexture;
    MonoClass* layerMask;
    MonoClass* enumClass;
    MonoClass* iEnumerator;
    MonoClass* uInt16;
    MonoClass* uInt32;
    MonoClass* int16;
    MonoClass* int32;
    MonoClass* byte;
    MonoClass* string;
    MonoClass* single;
    MonoClass* double_;
    MonoClass* waitForSeconds;
    MonoClass* waitForFixedUpdate;
    MonoClass* waitForEndOfFrame;
    MonoClass* waitAsyncOperationFinish;
    MonoClass* unused0; // never set
    MonoClass* unused1; // never set
    MonoClass* mesh;
    MonoClass* coroutine;
    MonoClass* collision;
    MonoClass* contactPoint;
    MonoClass* controllerColliderHit;
    MonoClass* controllerControllerHit;
    MonoClass* event;
    MonoClass* object;
    MonoClass* hideInInspector;
    MonoClass* serializePrivateVariables;
    MonoClass* rpc;
    MonoClass* hostData;
    MonoClass* bitStream;
    MonoClass* networkPlayer;
    MonoClass* guiStyle;
    MonoClass* networkViewID;
    MonoClass* networkMessageInfo;
    MonoClass* animationCurve;
    MonoClass* keyframe;
    MonoClass* boneWeight;
    MonoMethod* invokeMember;
    MonoMethod* invokeStatic;
    MonoMethod* getRequiredComponents;
    MonoMethod* checkIsEditorScript;
    MonoMethod* extractStackTrace;
    MonoMethod* extractStringFromException;
    MonoMethod* beginGUI;   // optional
    MonoMethod* endGUI;     // optional
    MonoMethod* beginWindows; // optional
    MonoMethod* endWindows;   // optional
    MonoClass* renderBeforeQueues;
    MonoClass* animationEvent;
};
