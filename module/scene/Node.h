// A native display object: the module's mirror of one framework display object (or container,
// or the stage), with its properties, its children, its vector content, and the geometry
// queries the framework asks of it (bounds, hit tests, coordinate conversion).
#pragma once

#include "module/surface/Filters.h"
#include "module/surface/Geom.h"
#include "velum/display/BlendMode.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velum::platform {

using display::BlendMode;

class GraphicsList;

// Every change to any node or graphics list of the process advances this counter; a renderer
// that remembers the value it last drew knows whether anything but bitmap pixels changed. It is
// process-wide rather than per tree because a mask or a graphics list can be shared across
// trees and a graphics handle outlives nothing it could point back to.
[[nodiscard]] uint64_t sceneGeneration();
// Advances the counter and returns its new value, which doubles as a stamp of the change.
uint64_t markSceneChanged();

enum PixelSnappingIndex : int { SNAP_NEVER = 0, SNAP_AUTO = 1, SNAP_ALWAYS = 2 };

// Bit of the opaque-background value that says a background is set; the low 24 bits are its colour.
constexpr int OPAQUE_BACKGROUND_SET = 0x1000000;

// Coordinate spaces used below:
//  - local space: where the node's own matrix maps from, and where a scroll rectangle
//    (0, 0, width, height) lies;
//  - content space: where the node's graphics and its children's matrices live. It equals local
//    space except under a scroll rectangle, where content point (sx, sy) shows at local (0, 0);
//  - global (stage) space: the space the root's own matrix maps into.
// Bounds, hit tests and localToGlobal/globalToLocal speak of content space ("the node's
// coordinates"); width and height are measured in the parent's content space.
class Node : public std::enable_shared_from_this<Node> {
public:
    [[nodiscard]] static std::shared_ptr<Node> create(bool isContainer = false);
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    [[nodiscard]] int id() const { return m_id; }
    [[nodiscard]] bool isContainer() const { return m_isContainer; }

    [[nodiscard]] const std::string& name() const { return m_name; }
    void setName(std::string name);

    // Placement. Rotation is in degrees, kept in (-180, 180].
    [[nodiscard]] double x() const { return m_x; }
    [[nodiscard]] double y() const { return m_y; }
    [[nodiscard]] double scaleX() const { return m_scaleX; }
    [[nodiscard]] double scaleY() const { return m_scaleY; }
    [[nodiscard]] double rotation() const { return m_rotation; }
    void setX(double v);
    void setY(double v);
    void setScaleX(double v);
    void setScaleY(double v);
    void setRotation(double degrees);

    // The size of the node's bounds in its parent's space; setting it changes the scale.
    [[nodiscard]] double width() const;
    [[nodiscard]] double height() const;
    void setWidth(double w);
    void setHeight(double h);

    // Opacity 0..1. It is the alpha multiplier of the colour transform: setting one sets the other.
    [[nodiscard]] double alpha() const { return m_colorTransform.alphaMultiplier; }
    void setAlpha(double a);

    [[nodiscard]] bool visible() const { return m_visible; }
    void setVisible(bool v);

    [[nodiscard]] BlendMode blendMode() const { return m_blendMode; }
    void setBlendMode(BlendMode mode);
    void setBlendMode(int index); // out-of-range indices become NORMAL

    [[nodiscard]] int pixelSnapping() const { return m_pixelSnapping; }
    void setPixelSnapping(int index); // out-of-range indices become NEVER

    // Opaque background: bit OPAQUE_BACKGROUND_SET says one is drawn, in the low 24 bits' colour
    // (the primitive sets the bit for any non-zero colour the framework sends).
    [[nodiscard]] int bg() const { return m_bg; }
    void setBg(int value);
    [[nodiscard]] bool hasOpaqueBackground() const { return (m_bg & OPAQUE_BACKGROUND_SET) != 0; }

    // The subtree is drawn once into an offscreen layer and reused while nothing in it changes
    // (see LayerCache); filters imply it.
    [[nodiscard]] bool cacheAsBitmap() const { return m_cacheAsBitmap; }
    void setCacheAsBitmap(bool v);
    [[nodiscard]] bool pedanticBitmapCaching() const { return m_pedanticBitmapCaching; }
    // Stored for the framework; rendering is the same with or without it.
    void setPedanticBitmapCaching(bool v);
    // The scale-9 grid, in content space: the node's own graphics are drawn and hit through a
    // Scale9Warp of its scale (module/scene/Scale9.h).
    [[nodiscard]] const std::optional<Rect>& scale9Grid() const { return m_scale9Grid; }
    void setScale9Grid(std::optional<Rect> r);
    // The filter chain, applied in order to the node's drawn layer.
    [[nodiscard]] const std::vector<FilterSpec>& filters() const { return m_filters; }
    [[nodiscard]] int filterCount() const { return int(m_filters.size()); }
    void setFilters(std::vector<FilterSpec> filters);
    // Whether the node is drawn through an offscreen layer (cached, filtered).
    [[nodiscard]] bool drawsAsLayer() const { return m_cacheAsBitmap || !m_filters.empty(); }

    // Stamps of the last change (values of the scene generation): `contentStamp` for what the
    // node draws in its own content space (graphics aside, which have their own stamp; children
    // added, removed or reordered; colours, background, scroll rectangle, mask, filters),
    // `placementStamp` for how that content is put on its parent (matrix, alpha, visibility,
    // blend mode). A subtree whose stamps are all unchanged draws the same content.
    [[nodiscard]] uint64_t contentStamp() const { return m_contentStamp; }
    [[nodiscard]] uint64_t placementStamp() const { return m_placementStamp; }

    // Clips the content to (0, 0, width, height) of local space and shows content from (x, y).
    [[nodiscard]] const std::optional<Rect>& scrollRect() const { return m_scrollRect; }
    void setScrollRect(std::optional<Rect> r);

    // The node is drawn (and hit) only where the mask draws. A node in use as a mask is not
    // drawn as content itself. The link is weak: a mask that dies unmasks the node.
    [[nodiscard]] std::shared_ptr<Node> mask() const { return m_mask.lock(); }
    void setMask(const std::shared_ptr<Node>& mask);
    [[nodiscard]] bool isUsedAsMask() const { return m_maskUsers > 0; }

    [[nodiscard]] bool mouseEnabled() const { return m_mouseEnabled; }
    void setMouseEnabled(bool v);
    [[nodiscard]] bool mouseChildren() const { return m_mouseChildren; }
    void setMouseChildren(bool v);
    // There is no soft keyboard on desktop Linux: these are only remembered.
    [[nodiscard]] bool needsSoftKeyboard() const { return m_needsSoftKeyboard; }
    void setNeedsSoftKeyboard(bool v) { m_needsSoftKeyboard = v; }
    [[nodiscard]] bool movesForSoftKeyboard() const { return m_movesForSoftKeyboard; }
    void setMovesForSoftKeyboard(bool v) { m_movesForSoftKeyboard = v; }

    // Transforms.
    [[nodiscard]] Matrix matrix() const { return m_matrix; }
    // Takes the matrix as given (skew included) and decomposes it into x, y, scale and rotation.
    void setMatrix(const Matrix& m);
    // This node's matrix followed by every ancestor's (their scroll offsets included), up to and
    // including the root.
    [[nodiscard]] Matrix concatenatedMatrix() const;
    // Content space to global space.
    [[nodiscard]] Matrix contentToGlobal() const;
    // The node's own colour transform (its alpha multiplier is `alpha`).
    [[nodiscard]] ColorTransform colorTransform() const { return m_colorTransform; }
    void setColorTransform(const ColorTransform& ct);
    [[nodiscard]] ColorTransform concatenatedColorTransform() const;

    // Children (containers only; calls on a plain node change nothing).
    [[nodiscard]] Node* parent() const { return m_parent; }
    [[nodiscard]] const std::vector<std::shared_ptr<Node>>& children() const { return m_children; }
    [[nodiscard]] int numChildren() const { return int(m_children.size()); }
    // Appends `child`, taking it from its former parent; a child already here moves to the top.
    // Refuses (returns false) a null child, a plain node as parent, and any add that would make a
    // cycle (the node itself or one of its ancestors).
    bool addChild(const std::shared_ptr<Node>& child);
    // Returns the removed child, or null for an index out of range.
    std::shared_ptr<Node> removeChildAt(int index);
    bool removeChild(const Node* child);
    // Moves a child to `index`, clamped to the list; ignored when `child` is not a child here.
    void setChildIndex(const Node* child, int index);
    // Exchanges two children; ignored unless both indices are in range.
    void swapChildren(int i, int j);
    [[nodiscard]] int childIndex(const Node* child) const;
    [[nodiscard]] Node* root();

    // Vector content, created on first use.
    [[nodiscard]] const std::shared_ptr<GraphicsList>& graphics();
    [[nodiscard]] const std::shared_ptr<GraphicsList>& graphicsIfAny() const { return m_graphics; }

    // Bounds of the node (graphics and children, every child counted whether visible or not; a
    // scroll rectangle gives its own size), in the content space of `targetSpace`, or in global
    // space when it is null. A node with nothing in it gives a rectangle of size 0 at its origin:
    // (0, 0, 0, 0) in its own space.
    [[nodiscard]] Rect getBounds(const Node* targetSpace, bool includeStrokes) const;
    // Global bounds rounded out to whole pixels.
    [[nodiscard]] Rect pixelBounds() const;
    // Bounds in the node's local space (before its own matrix), strokes included.
    [[nodiscard]] Rect localBounds(bool includeStrokes = true) const;
    // Bounds of what the node's graphics and children cover, in content space.
    [[nodiscard]] Rect contentBounds(bool includeStrokes) const;

    // Whether a global point hits the node. Without the shape flag the test is against the
    // global bounds (children counted when `recurse`). With it, only where something is drawn:
    // graphics shapes, an opaque background and, when `recurse`, visible children, all within any
    // scroll rectangle and mask. The node's own visibility and mouse settings are not consulted.
    [[nodiscard]] bool hitTestPoint(double stageX, double stageY, bool shapeFlag, bool recurse) const;
    // The top-most visible, mouse-enabled node under a global point, honouring mouseChildren;
    // nodes used as masks are not hit. Null when nothing is.
    [[nodiscard]] Node* hitTest(double stageX, double stageY);

    [[nodiscard]] Point localToGlobal(Point p) const;
    [[nodiscard]] Point globalToLocal(Point p) const;

    [[nodiscard]] Node* findById(int id);

private:
    explicit Node(bool isContainer);

    void rebuildMatrix();
    void scaleBoth(double factor);
    void changed() { m_contentStamp = markSceneChanged(); }
    void placementChanged() { m_placementStamp = markSceneChanged(); }
    [[nodiscard]] bool isAncestorOrSelf(const Node* n) const;
    [[nodiscard]] Matrix contentMatrix() const;
    [[nodiscard]] bool ownContentHit(Point content) const;
    [[nodiscard]] bool shapeHit(Point parentContent, bool recurse) const;
    [[nodiscard]] Node* hitNode(Point parentContent);
    [[nodiscard]] bool passesClipAndMask(Point local, Point* content) const;

    const int m_id;
    const bool m_isContainer;
    std::string m_name;

    double m_x = 0, m_y = 0, m_scaleX = 1, m_scaleY = 1, m_rotation = 0;
    Matrix m_matrix;

    bool m_visible = true;
    BlendMode m_blendMode = BlendMode::NORMAL;
    int m_pixelSnapping = SNAP_NEVER;
    int m_bg = 0;
    bool m_cacheAsBitmap = false;
    bool m_pedanticBitmapCaching = false;
    ColorTransform m_colorTransform;
    std::optional<Rect> m_scrollRect;
    std::optional<Rect> m_scale9Grid;
    std::vector<FilterSpec> m_filters;
    uint64_t m_contentStamp = 0;
    uint64_t m_placementStamp = 0;
    std::weak_ptr<Node> m_mask;
    int m_maskUsers = 0; // how many nodes use this one as their mask
    bool m_mouseEnabled = true;
    bool m_mouseChildren = true;
    bool m_needsSoftKeyboard = false;
    bool m_movesForSoftKeyboard = false;

    Node* m_parent = nullptr; // not owned: the parent owns this node
    std::vector<std::shared_ptr<Node>> m_children;
    std::shared_ptr<GraphicsList> m_graphics;
};

} // namespace velum::platform
