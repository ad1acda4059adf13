// SPDX-License-Identifier: GPL-3.0-or-later
#include "Theme.h"
#include "ThemedButton.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// A window holding one button (and a neighbour to press on), counting the button's runs.
struct ButtonFixture {
  QWidget window;
  QWidget* neighbour;
  ThemedButton* button;
  int runs = 0;

  explicit ButtonFixture(QString colour = QString(theme_str(THEME.btn_blue))) {
    window.resize(300, 100);
    neighbour = new QWidget(&window);
    neighbour->setGeometry(150, 0, 100, 30);
    button = new ThemedButton(&window, {.text = QStringLiteral("📬 Check Emails"),
                                        .bg_color = colour,
                                        .command = [this] { ++runs; },
                                        .width = 100,
                                        .height = 30});
    window.show();
  }
};

const QPoint INSIDE(50, 15);
const QPoint OUTSIDE(-40, 60);

// How far the point p (in the button's own pixels) lies outside the outline of a w x h button
// with its corners rounded to 6: negative inside, zero on the outline.
double beyond_outline(QPointF p, double w, double h) {
  constexpr double r = 6;
  const double qx = std::abs(p.x() - w / 2) - (w / 2 - r);
  const double qy = std::abs(p.y() - h / 2) - (h / 2 - r);
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

// Whether the device pixel (x, y) of an image at `scale` lies wholly inside the button's
// outline, at least one device pixel away from it.
bool deep_inside(int x, int y, QSize size, double scale) {
  const QPointF centre((x + 0.5) / scale, (y + 0.5) / scale);
  return beyond_outline(centre, size.width(), size.height()) <= -1.0 / scale;
}

// The button drawn on a transparent image of `scale` device pixels per pixel.
QImage render_at(ThemedButton& button, double scale) {
  QImage image(button.size() * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  button.render(&image, {}, {}, QWidget::RenderFlags());
  return image;
}

int channel_distance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

}  // namespace

TEST(ThemedButton, NoColourOrEmptyColourMeansAccent) {
  QWidget parent;
  ThemedButton plain(&parent);
  ThemedButton empty(&parent, {.bg_color = QString()});
  EXPECT_EQ(plain.bg_color(), QString(theme_str(THEME.accent)));
  EXPECT_EQ(empty.fill_color(), QString(theme_str(THEME.accent)));
  EXPECT_EQ(plain.size(), QSize(120, 30));
  EXPECT_EQ(plain.fg_color(), "#ffffff");
}

TEST(ThemedButton, ShadesFollowThePointer) {
  ButtonFixture f;
  const QString base = QString(theme_str(THEME.btn_blue));
  QEnterEvent enter(INSIDE, INSIDE, f.button->mapToGlobal(INSIDE));
  QApplication::sendEvent(f.button, &enter);
  EXPECT_EQ(f.button->fill_color(), "#58a9e5");
  QTest::mousePress(f.button, Qt::LeftButton, {}, INSIDE);
  EXPECT_EQ(f.button->fill_color(), "#358aca");
  QTest::mouseRelease(f.button, Qt::LeftButton, {}, INSIDE);
  EXPECT_EQ(f.button->fill_color(), base) << "base colour after release, even under the pointer";
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(f.button, &leave);
  EXPECT_EQ(f.button->fill_color(), base);
}

TEST(ThemedButton, ReleaseRunsTheCommandOnlyAfterALeftPressOnTheButton) {
  {
    SCOPED_TRACE("press and release inside");
    ButtonFixture f;
    QTest::mousePress(f.button, Qt::LeftButton, {}, INSIDE);
    QTest::mouseRelease(f.button, Qt::LeftButton, {}, INSIDE);
    EXPECT_EQ(f.runs, 1);
  }
  {
    SCOPED_TRACE("press inside, drag out, release outside");
    ButtonFixture f;
    QTest::mousePress(f.button, Qt::LeftButton, {}, INSIDE);
    QTest::mouseMove(f.button, OUTSIDE);
    QTest::mouseRelease(f.button, Qt::LeftButton, {}, OUTSIDE);
    EXPECT_EQ(f.runs, 1);
  }
  {
    SCOPED_TRACE("press elsewhere, release over the button");
    ButtonFixture f;
    QTest::mousePress(f.neighbour, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(f.button, Qt::LeftButton, {}, INSIDE);
    EXPECT_EQ(f.runs, 0);
  }
  {
    SCOPED_TRACE("right and middle buttons");
    ButtonFixture f;
    const QString before = f.button->fill_color();
    for (auto b : {Qt::RightButton, Qt::MiddleButton}) {
      QTest::mousePress(f.button, b, {}, INSIDE);
      EXPECT_EQ(f.button->fill_color(), before);
      QTest::mouseRelease(f.button, b, {}, INSIDE);
    }
    EXPECT_EQ(f.runs, 0);
  }
  {
    SCOPED_TRACE("keyboard");
    ButtonFixture f;
    EXPECT_EQ(f.button->focusPolicy(), Qt::NoFocus);
    for (auto key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(f.button, key);
    EXPECT_EQ(f.runs, 0);
  }
}

TEST(ThemedButton, DisabledRunsNothingUntilSetBackToNormal) {
  ButtonFixture f;
  f.button->set_state(ThemedButton::State::Disabled);
  QTest::mouseClick(f.button, Qt::LeftButton, {}, INSIDE);
  EXPECT_EQ(f.runs, 0);
  f.button->set_state(ThemedButton::State::Normal);
  QTest::mouseClick(f.button, Qt::LeftButton, {}, INSIDE);
  EXPECT_EQ(f.runs, 1);
}

// Disabled, the label is drawn part-way from its colour towards the fill, pictograph included,
// and the pointer neither shades the button nor runs its command; back to normal, the button
// looks exactly as before.
TEST(ThemedButton, DisabledDimsItsLabelAndIgnoresThePointer) {
  ButtonFixture f;
  const QString base = QString(theme_str(THEME.btn_blue));
  const QImage enabled = render_at(*f.button, 1);
  QEnterEvent enter(INSIDE, INSIDE, f.button->mapToGlobal(INSIDE));
  QApplication::sendEvent(f.button, &enter);
  f.button->set_state(ThemedButton::State::Disabled);
  EXPECT_EQ(f.button->fill_color(), base) << "no hover shade left over once disabled";
  const QImage disabled = render_at(*f.button, 1);

  const QRgb fill = QColor(base).rgba();
  long label_enabled = 0, label_disabled = 0;
  QStringList outside_the_blend;
  for (int y = 0; y < enabled.height(); ++y)
    for (int x = 0; x < enabled.width(); ++x) {
      if (!deep_inside(x, y, f.button->size(), 1)) continue;
      const QRgb on = enabled.pixel(x, y), off = disabled.pixel(x, y);
      label_enabled += channel_distance(on, fill);
      label_disabled += channel_distance(off, fill);
      // Red, green and blue of the dimmed pixel each lie between the fill and the enabled pixel.
      for (int shift : {16, 8, 0}) {
        const auto channel = [shift](QRgb c) { return int(c >> shift) & 0xff; };
        const int lo = std::min(channel(on), channel(fill)) - 1;
        const int hi = std::max(channel(on), channel(fill)) + 1;
        if (channel(off) < lo || channel(off) > hi) {
          outside_the_blend << QStringLiteral("(%1,%2)").arg(x).arg(y);
          break;
        }
      }
    }
  EXPECT_TRUE(outside_the_blend.isEmpty()) << outside_the_blend.mid(0, 12).join(u' ');
  ASSERT_GT(label_enabled, 0);
  EXPECT_LT(label_disabled, label_enabled * 0.7) << "the label is dimmed";
  EXPECT_GT(label_disabled, label_enabled * 0.3) << "the label stays readable";

  QApplication::sendEvent(f.button, &enter);
  EXPECT_EQ(f.button->fill_color(), base);
  QTest::mousePress(f.button, Qt::LeftButton, {}, INSIDE);
  EXPECT_EQ(f.button->fill_color(), base);
  EXPECT_TRUE(render_at(*f.button, 1) == disabled) << "drawn as before the pointer came";
  QTest::mouseRelease(f.button, Qt::LeftButton, {}, INSIDE);
  EXPECT_EQ(f.runs, 0);

  f.button->set_state(ThemedButton::State::Normal);
  EXPECT_TRUE(render_at(*f.button, 1) == enabled) << "drawn as before it was disabled";
}

TEST(ThemedButton, ShowsAPointingHand) {
  ButtonFixture f;
  EXPECT_EQ(f.button->cursor().shape(), Qt::PointingHandCursor);
}

// The shape: filled everywhere except the four rounded-off outer corners.
TEST(ThemedButton, DrawsARoundedRectangleOverTheWholeSurface) {
  QWidget parent;
  ThemedButton button(&parent, {.bg_color = QStringLiteral("#e74c3c"), .width = 131, .height = 27});
  QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  button.render(&image, {}, {}, QWidget::RenderFlags());
  const QRgb fill = QColor("#e74c3c").rgba();
  for (QPoint corner : {QPoint(0, 0), QPoint(130, 0), QPoint(0, 26), QPoint(130, 26)})
    EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
  for (QPoint inside : {QPoint(6, 0), QPoint(124, 26), QPoint(0, 6), QPoint(130, 20),
                        QPoint(65, 13), QPoint(3, 3), QPoint(127, 23)})
    EXPECT_EQ(image.pixel(inside), fill) << inside.x() << "," << inside.y();
}

class ThemedButtonAtScale : public testing::TestWithParam<double> {};

// Under fractional scaling the shape's edges fall between device pixels. Every device pixel
// wholly inside the outline still shows the fill: nowhere do two antialiased edges meet and let
// the background through as a seam.
TEST_P(ThemedButtonAtScale, FillsItsShapeWithoutSeams) {
  const double scale = GetParam();
  QWidget parent;
  // Odd sizes, so that 6 px from either end lands between device pixels at some scales.
  ThemedButton button(&parent, {.bg_color = QStringLiteral("#3b9ae1"), .width = 131, .height = 27});
  const QImage image = render_at(button, scale);
  ASSERT_EQ(image.size(), button.size() * scale);
  const QRgb fill = QColor("#3b9ae1").rgba();
  QStringList seams;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (deep_inside(x, y, button.size(), scale) && channel_distance(image.pixel(x, y), fill) > 2)
        seams << QStringLiteral("(%1,%2)=%3").arg(x).arg(y).arg(image.pixel(x, y), 8, 16);
  EXPECT_TRUE(seams.isEmpty()) << seams.size() << " device pixels off the fill at scale " << scale
                               << ": " << seams.mid(0, 12).join(u' ');
}

INSTANTIATE_TEST_SUITE_P(FractionalAndWhole, ThemedButtonAtScale, testing::Values(1.25, 1.5, 2.0),
                         [](const testing::TestParamInfo<double>& info) {
                           return "x" + std::to_string(int(std::lround(info.param * 100)));
                         });

// The label sits centred on (w/2, h/2) with the fractions dropped: a one-pixel-wide glyph
// column is drawn symmetrically around that x.
TEST(ThemedButton, CentresTheLabel) {
  for (auto [w, h] : {std::pair{100, 30}, std::pair{131, 27}}) {
    QWidget parent;
    ThemedButton button(&parent, {.text = QStringLiteral("H"),
                                  .bg_color = QStringLiteral("#000000"),
                                  .width = w,
                                  .height = h});
    QImage image(button.size(), QImage::Format_ARGB32);
    button.render(&image);
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (qRed(image.pixel(x, y)) > 128) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    ASSERT_GE(right, 0);
    EXPECT_NEAR((left + right + 1) / 2.0, w / 2, 1.0) << w << "x" << h;
    EXPECT_NEAR((top + bottom + 1) / 2.0, h / 2, 1.5) << w << "x" << h;
  }
}

TEST(ThemedButton, AssistiveTechnologyFindsAndPressesItByLabel) {
  ButtonFixture f;
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(f.button);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::Button);
  EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("📬 Check Emails"));
  QAccessibleActionInterface* actions = iface->actionInterface();
  ASSERT_NE(actions, nullptr);
  EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
  actions->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(f.runs, 1);

  f.button->set_state(ThemedButton::State::Disabled);
  EXPECT_TRUE(iface->state().disabled);
  actions->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(f.runs, 1);
}
