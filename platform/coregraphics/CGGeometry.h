/*
 * Supplies small value types for points, sizes, rectangles and transforms, with free functions
 * that compute on them; nothing here keeps state, and results come back by value. Rectangle
 * functions that depend on where the edges lie first turn negative sizes into positive ones, so a
 * rectangle given backwards measures like its plain form. The absence of a rectangle is signalled
 * by an infinite origin, which is distinct from a rectangle of zero area. Transforms act on row
 * vectors, and composing, inverting and mapping all rest on that convention.
 */
#pragma once

#include <algorithm>
#include <cmath>

// The platform's geometry: points, sizes, rectangles (origin at the top left
// in view coordinates) and affine transforms, in 64-bit floats.
using CGFloat = double;

struct CGPoint {
    CGFloat x = 0, y = 0;
    friend bool operator==(const CGPoint&, const CGPoint&) = default;
};

struct CGSize {
    CGFloat width = 0, height = 0;
    friend bool operator==(const CGSize&, const CGSize&) = default;
};

// A displacement (an offset between points), apart from a point itself.
struct CGVector {
    CGFloat dx = 0, dy = 0;
    friend bool operator==(const CGVector&, const CGVector&) = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;
    friend bool operator==(const CGRect&, const CGRect&) = default;
};

inline constexpr CGPoint CGPointZero{};
inline constexpr CGSize CGSizeZero{};
inline constexpr CGRect CGRectZero{};

inline CGPoint CGPointMake(CGFloat x, CGFloat y) { return {x, y}; }
inline CGSize CGSizeMake(CGFloat w, CGFloat h) { return {w, h}; }
inline CGVector CGVectorMake(CGFloat dx, CGFloat dy) { return {dx, dy}; }
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return {{x, y}, {w, h}}; }

// A rectangle with a negative size is the same as its standardized form.
inline CGRect CGRectStandardize(CGRect r) {
    // The origin moves to the opposite edge as the sign flips: x 10 with width -4 covers 6 to 10
    // and becomes x 6 with width 4.
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}
inline CGFloat CGRectGetMinX(CGRect r) { return CGRectStandardize(r).origin.x; }
inline CGFloat CGRectGetMinY(CGRect r) { return CGRectStandardize(r).origin.y; }
inline CGFloat CGRectGetMaxX(CGRect r) { r = CGRectStandardize(r); return r.origin.x + r.size.width; }
inline CGFloat CGRectGetMaxY(CGRect r) { r = CGRectStandardize(r); return r.origin.y + r.size.height; }
inline CGFloat CGRectGetMidX(CGRect r) { r = CGRectStandardize(r); return r.origin.x + r.size.width / 2; }
inline CGFloat CGRectGetMidY(CGRect r) { r = CGRectStandardize(r); return r.origin.y + r.size.height / 2; }
inline CGFloat CGRectGetWidth(CGRect r) { return std::fabs(r.size.width); }
inline CGFloat CGRectGetHeight(CGRect r) { return std::fabs(r.size.height); }
// A negative size is not empty, since it still covers area. The null rectangle has zero size and
// so counts as empty too.
inline bool CGRectIsEmpty(CGRect r) { return r.size.width == 0 || r.size.height == 0; }
inline bool CGRectEqualToRect(CGRect a, CGRect b) { return CGRectStandardize(a) == CGRectStandardize(b); }
// The minimum edges belong to the rectangle and the maximum edges do not, so two rectangles
// sharing an edge do not both claim a point on it. An empty rectangle contains nothing.
inline bool CGRectContainsPoint(CGRect r, CGPoint p) {
    return p.x >= CGRectGetMinX(r) && p.x < CGRectGetMaxX(r) && p.y >= CGRectGetMinY(r) && p.y < CGRectGetMaxY(r);
}
inline CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy) {
    r = CGRectStandardize(r);
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}
// Each side moves inwards by the amount given, so a width of 10 inset by 3 becomes 4; negative
// amounts grow the rectangle. An inset of 5 leaves width 0, which is still not null.
inline CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy) {
    r = CGRectStandardize(r);
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    // Without this check a later standardization would turn the negative size into a real
    // rectangle: width 10 inset by 6 is -2, which would come back as 2.
    if (r.size.width < 0 || r.size.height < 0) return CGRectMake(INFINITY, INFINITY, 0, 0);  // the null rectangle
    return r;
}
// Tests the origin alone, because the null rectangle has an ordinary zero size.
inline bool CGRectIsNull(CGRect r) { return std::isinf(r.origin.x) || std::isinf(r.origin.y); }
inline CGRect CGRectIntersection(CGRect a, CGRect b) {
    a = CGRectStandardize(a);
    b = CGRectStandardize(b);
    CGFloat x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
    CGFloat x1 = std::min(CGRectGetMaxX(a), CGRectGetMaxX(b)), y1 = std::min(CGRectGetMaxY(a), CGRectGetMaxY(b));
    // The comparison is strict, so rectangles that merely touch give a zero-width or zero-height
    // result rather than null: 0 to 10 and 10 to 20 meet in x 10, width 0.
    if (x1 < x0 || y1 < y0) return CGRectMake(INFINITY, INFINITY, 0, 0);
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}
// Stricter than a non-null intersection: sharing only an edge or a corner does not count.
inline bool CGRectIntersectsRect(CGRect a, CGRect b) {
    CGRect i = CGRectIntersection(a, b);
    return !CGRectIsNull(i) && !CGRectIsEmpty(i);
}

// [x' y' 1] = [x y 1] * | a  b  0 |
//                       | c  d  0 |
//                       | tx ty 1 |
struct CGAffineTransform {
    // The defaults are the identity, so a default-constructed transform leaves points where they
    // are.
    CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend bool operator==(const CGAffineTransform&, const CGAffineTransform&) = default;
};

inline constexpr CGAffineTransform CGAffineTransformIdentity{};

inline CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty) {
    return {a, b, c, d, tx, ty};
}
inline CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) { return {1, 0, 0, 1, tx, ty}; }
inline CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
// The angle is in radians. The point (1, 0) maps to (cos, sin), so a positive angle turns the x
// axis towards the y axis.
inline CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
    CGFloat s = std::sin(angle), c = std::cos(angle);
    return {c, s, -s, c, 0, 0};
}
// t1 then t2.
inline CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
    // Order matters: translating by 10 and then scaling by 2 gives tx = 10 * 2 = 20, while scaling
    // first gives tx = 10.
    return {t1.a * t2.a + t1.b * t2.c,           t1.a * t2.b + t1.b * t2.d,
            t1.c * t2.a + t1.d * t2.c,           t1.c * t2.b + t1.d * t2.d,
            t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}
// The platform's "apply the new transform before t".
inline CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty) {
    // The offset is measured in t's input coordinates, so t's scale applies to it: with t scaling
    // by 2, a tx of 5 moves the result by 10.
    return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}
inline CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy) {
    return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}
inline CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle) {
    return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}
// A singular transform has no inverse; the platform returns it unchanged.
inline CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
    CGFloat det = t.a * t.d - t.b * t.c;
    // Only an exact zero is caught, and the result looks like any other transform, so a caller
    // that must know has to test the determinant itself.
    if (det == 0) return t;
    // With a = 2, d = 1 and tx = 10, det is 2 and the inverse has a = 0.5 and tx = -5: x = 3 maps
    // to 16 and back to 8 - 5 = 3.
    return {t.d / det, -t.b / det, -t.c / det, t.a / det, (t.c * t.ty - t.d * t.tx) / det,
            (t.b * t.tx - t.a * t.ty) / det};
}
inline bool CGAffineTransformIsIdentity(CGAffineTransform t) { return t == CGAffineTransformIdentity; }
inline CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}
// A size has no position, so tx and ty are left out. The result can be negative, for example under
// a flip.
inline CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t) {
    return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}
// The smallest rectangle that holds the four corners of `r` after `map`
// (how transformed and converted rectangles are measured).
template <class Map>
CGRect CGRectBoundingBoxOfMappedCorners(CGRect r, Map&& map) {
    r = CGRectStandardize(r);
    // After a rotation or skew any corner can be the outermost, so mapping just two opposite ones
    // would not be enough.
    const CGPoint p[4] = {map(r.origin), map(CGPoint{CGRectGetMaxX(r), r.origin.y}),
                          map(CGPoint{r.origin.x, CGRectGetMaxY(r)}),
                          map(CGPoint{CGRectGetMaxX(r), CGRectGetMaxY(r)})};
    // Seeding from a mapped corner, not from zero, keeps the box from stretching to include the
    // origin.
    CGFloat x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const auto& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

// The bounding box of the transformed rectangle.
inline CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t) {
    // A 4 by 2 rectangle at the origin turned by a quarter circle spans x from -2 to 0 and y from
    // 0 to 4, up to rounding.
    return CGRectBoundingBoxOfMappedCorners(r, [&](CGPoint p) { return CGPointApplyAffineTransform(p, t); });
}
