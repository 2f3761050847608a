// A canvas as its user works it: cards dragged, resized and closed, the view zoomed and panned, agents and a
// browser card added, and all of it back in place, with live terminals, after a reload.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, describe, it } from 'node:test';

import { PROMPT, finish, shot, startKorvel, typeLine, typedInto, waitFor, waitForScreen } from './harness.mjs';

const PAGE_TEXT = 'Served for the canvas test';

// A card's rectangle in world units and the view, read from the styles the canvas sets.
async function layout(page) {
  return page.evaluate(() => {
    const world = document.querySelector('.canvas-workspace.visible .canvas-world');
    const m = /translate\(([-\d.e]+)px, ([-\d.e]+)px\) scale\(([-\d.e]+)\)/.exec(world.style.transform);
    const view = { panX: Number(m[1]), panY: Number(m[2]), zoom: Number(m[3]) };
    const cards = [...document.querySelectorAll('.canvas-workspace.visible [data-card-id]')].map((el) => {
      const t = /translate\(([-\d.e]+)px, ([-\d.e]+)px\)/.exec(el.style.transform);
      return {
        id: el.dataset.cardId,
        kind: el.dataset.cardKind,
        title: el.querySelector('.canvas-card-title')?.textContent,
        x: Number(t[1]),
        y: Number(t[2]),
        w: parseFloat(el.style.width),
        h: parseFloat(el.style.height),
      };
    });
    return { view, cards };
  });
}

async function drag(page, from, by, steps = 8) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + by.x, from.y + by.y, { steps });
  await page.mouse.up();
}

const centreOf = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
const close = (a, b, what) => assert.ok(Math.abs(a - b) < 0.01, `${what}: ${a} vs ${b}`);

describe('canvas', () => {
  let ctx;
  let page;
  let site;
  let siteUrl;
  let afterChanges;
  const killed = [];

  before(async () => {
    site = createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(`<!doctype html><title>t</title><body style="font:20px sans-serif"><h1>${PAGE_TEXT}</h1><p>${req.url}</p></body>`);
    });
    await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
    siteUrl = `127.0.0.1:${site.address().port}/page`;
    ctx = await startKorvel({ viewport: { width: 1440, height: 900 } });
    page = ctx.page;
    // The sessions the page ends, read from its socket (opened anew by a reload, so that this hears it).
    page.on('websocket', (ws) =>
      ws.on('framesent', ({ payload }) => {
        if (typeof payload === 'string' && payload.includes('"pty_kill"')) killed.push(JSON.parse(payload).args.id);
      }),
    );
    await page.reload();
  });
  after(async () => {
    site?.close();
    await finish(ctx);
  });

  const cardEl = (id) => page.locator(`[data-card-id="${id}"]`);
  const surface = () => page.locator('.canvas-workspace.visible .canvas-surface');
  const zoomShows = (text) => waitFor(async () => (await page.getByTitle('Reset zoom').textContent()) === text, { what: `zoom ${text}` });

  it('opens a canvas of three live agents from the launcher, centred on the first card', async () => {
    await page.getByRole('radio', { name: /Canvas/ }).click();
    for (const tile of ['Claude', 'Codex', 'Shell']) await page.getByTitle(new RegExp(`^${tile}: `)).click();
    await page.getByRole('button', { name: 'Open 3', exact: true }).click();
    await waitFor(async () => (await layout(page).catch(() => null))?.cards.length === 3, { what: 'three cards' });
    await page.getByText('3 agents', { exact: true }).waitFor();
    const { cards, view } = await layout(page);
    assert.deepEqual(cards.map((c) => [c.title, c.x, c.y, c.w, c.h]), [
      ['Claude Code', -240, -170, 480, 340],
      ['Codex CLI', 300, -170, 480, 340],
      ['Shell', 840, -170, 480, 340],
    ]);
    const box = await surface().boundingBox();
    close(view.panX, box.width / 2, 'origin in the middle');
    close(view.panY, box.height / 2, 'origin in the middle');
    await waitForScreen(page, cards[0].id, 'STAND-IN CLAUDE READY');
    await shot(page, 'canvas-three-agents');
    // The third card starts outside the view, undrawn; fitting every card in shows it.
    await page.getByRole('button', { name: 'Fit all cards' }).click();
    await waitForScreen(page, cards[2].id, PROMPT);
    await shot(page, 'canvas-fit-all');
    await page.getByTitle('Reset zoom').click();
  });

  it('drags a card by its header and resizes it no smaller than its minimum', async () => {
    const [claude] = (await layout(page)).cards;
    const header = await cardEl(claude.id).locator('.canvas-card-header').boundingBox();
    await drag(page, { x: header.x + 80, y: header.y + 15 }, { x: -120, y: 90 });
    let moved = (await layout(page)).cards[0];
    assert.deepEqual([moved.x, moved.y, moved.w, moved.h], [-360, -80, 480, 340]);
    // Three pixels is a click, not a move.
    await drag(page, { x: header.x - 40, y: header.y + 105 }, { x: 2, y: 1 }, 2);
    assert.deepEqual((await layout(page)).cards[0].x, -360);

    const handle = await cardEl(claude.id).locator('.canvas-handle.se').boundingBox();
    await drag(page, centreOf(handle), { x: -60, y: -40 });
    moved = (await layout(page)).cards[0];
    assert.deepEqual([moved.w, moved.h], [420, 300]);
    const again = await cardEl(claude.id).locator('.canvas-handle.se').boundingBox();
    await drag(page, centreOf(again), { x: -600, y: -600 });
    moved = (await layout(page)).cards[0];
    assert.deepEqual([moved.x, moved.y, moved.w, moved.h], [-360, -80, 280, 160]);
    // The terminal was fitted to the smaller card once it settled.
    await waitFor(async () => {
      const rows = await page.$eval(`[data-terminal-id="${claude.id}"] .xterm-rows`, (el) => el.children.length);
      return rows > 0 && rows < 10;
    }, { what: 'a refitted terminal' });
  });

  it('zooms with the wheel around the pointer, stopping at 350 %, and pans with a drag', async () => {
    const box = await surface().boundingBox();
    const at = { x: box.x + 200, y: box.y + box.height - 60 };
    const before1 = (await layout(page)).view;
    await page.mouse.move(at.x, at.y);
    await page.mouse.wheel(0, -100);
    await zoomShows('112%');
    const after1 = (await layout(page)).view;
    const local = { x: at.x - box.x, y: at.y - box.y };
    close((local.x - before1.panX) / before1.zoom, (local.x - after1.panX) / after1.zoom, 'world x under the pointer');
    close((local.y - before1.panY) / before1.zoom, (local.y - after1.panY) / after1.zoom, 'world y under the pointer');
    for (let i = 0; i < 16; i++) await page.mouse.wheel(0, -100);
    await zoomShows('350%');
    await page.getByTitle('Reset zoom').click();
    await zoomShows('100%');
    await page.mouse.move(at.x, at.y);
    await page.mouse.wheel(0, 100);
    await zoomShows('89%');

    const start = (await layout(page)).view;
    await drag(page, at, { x: 150, y: -70 });
    const panned = (await layout(page)).view;
    close(panned.panX, start.panX + 150, 'pan x');
    close(panned.panY, start.panY - 70, 'pan y');
  });

  it('adds agents from the dialog, kind by kind, 40 units apart at the view centre', async () => {
    const box = await surface().boundingBox();
    await page.mouse.click(box.x + 300, box.y + box.height - 30, { button: 'right' });
    await page.getByRole('menuitem', { name: 'Add agents…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add agents to canvas' });
    await dialog.getByText('None selected').waitFor();
    await dialog.getByRole('button', { name: 'More Claude' }).click();
    await dialog.getByRole('button', { name: 'More Claude' }).click();
    await dialog.getByRole('button', { name: 'More Shell' }).click();
    await dialog.getByText('3 agents to add').waitFor();
    await shot(page, 'canvas-add-dialog');
    await dialog.getByRole('button', { name: 'Add 3' }).click();
    await dialog.waitFor({ state: 'detached' });
    const { cards, view } = await layout(page);
    const added = cards.slice(3);
    assert.deepEqual(added.map((c) => c.title), ['Shell', 'Claude Code', 'Claude Code']);
    const cx = (box.width / 2 - view.panX) / view.zoom - 240;
    const cy = (box.height / 2 - view.panY) / view.zoom - 170;
    added.forEach((card, i) => {
      close(card.x, cx + 40 * (3 + i), `card ${i} x`);
      close(card.y, cy + 40 * (3 + i), `card ${i} y`);
    });
    await page.getByText('6 agents', { exact: true }).waitFor();
  });

  it('renames a card from its title and closes another, ending its session', async () => {
    const { cards } = await layout(page);
    const codex = cards[1];
    await cardEl(codex.id).getByTitle('Double-click to rename').dblclick();
    const name = cardEl(codex.id).getByRole('textbox', { name: 'Agent name' });
    assert.equal(await name.inputValue(), 'Codex');
    await name.fill('Reviewer');
    await name.press('Enter');
    await cardEl(codex.id).getByText('Reviewer', { exact: true }).waitFor();

    const victim = cards[4];
    await cardEl(victim.id).getByRole('button', { name: 'Close agent' }).click();
    await cardEl(victim.id).waitFor({ state: 'detached' });
    await page.getByText('5 agents', { exact: true }).waitFor();
    await waitFor(() => killed.includes(victim.id), { what: 'the closed card\'s session ended' });
    assert.deepEqual(killed, [victim.id]);
  });

  it('adds a browser card from the context menu and shows a page typed into its address field', async () => {
    const box = await surface().boundingBox();
    await page.mouse.click(box.x + box.width - 420, box.y + 330, { button: 'right' });
    await page.getByRole('menuitem', { name: 'Browser' }).click();
    const browser = page.locator('[data-card-kind="browser"]');
    await browser.waitFor();
    const field = browser.getByRole('textbox', { name: 'Browser address' });
    assert.equal(await field.inputValue(), 'localhost:3000');
    await field.fill(siteUrl);
    await browser.getByRole('button', { name: 'Go' }).click();
    assert.equal(await field.inputValue(), siteUrl);
    await browser.locator('.canvas-card-title', { hasText: '127.0.0.1' }).waitFor();
    const frame = page.frameLocator('[data-card-kind="browser"] iframe');
    await frame.getByText(PAGE_TEXT).waitFor();
    // The right edge changes only the width.
    const id = await browser.getAttribute('data-card-id');
    const edge = await browser.locator('.canvas-handle.e').boundingBox();
    const beforeEdge = (await layout(page)).cards.find((c) => c.id === id);
    await drag(page, centreOf(edge), { x: -89, y: 60 });
    const { cards, view } = await layout(page);
    const afterEdge = cards.find((c) => c.id === id);
    close(afterEdge.w, beforeEdge.w - 89 / view.zoom, 'width from the right edge');
    assert.equal(afterEdge.h, beforeEdge.h);
    await shot(page, 'canvas-browser-card');
    afterChanges = await layout(page);
  });

  it('brings every card and the view back after a reload, with live terminals', async () => {
    await page.reload();
    await page.getByRole('button', { name: 'Restore Session', exact: true }).click();
    await waitFor(async () => (await layout(page).catch(() => null))?.cards.length === afterChanges.cards.length, { what: 'restored cards' });
    const restored = await layout(page);
    assert.deepEqual(restored.view, afterChanges.view);
    const strip = ({ id: _id, ...rest }) => rest;
    assert.deepEqual(restored.cards.map(strip), afterChanges.cards.map(strip));
    await shot(page, 'canvas-restored');
    // The restored shells answer (the view fitted to all cards first, so that none is out of sight).
    await page.getByRole('button', { name: 'Fit all cards' }).click();
    const shell = restored.cards.find((c) => c.title === 'Shell');
    await waitForScreen(page, shell.id, PROMPT);
    await typeLine(page, shell.id, 'echo CANVAS-$((20+22))');
    await waitForScreen(page, shell.id, /^CANVAS-42$/m);
    assert.ok(typedInto(ctx, shell.id).includes('echo CANVAS'));
    await page.frameLocator('[data-card-kind="browser"] iframe').getByText(PAGE_TEXT).waitFor();
  });
});
