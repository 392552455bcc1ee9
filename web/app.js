// The development map page of xylor serve. Shows a published map (GET /v1/maps)
// as the service's XYZ tiles of the layer picked, with its legend, and
// answers a click with the place's state on the chosen date
// (GET /v1/models/{name}/location) and a chart of its season
// (GET .../season). Leaflet and Chart.js come from the server's /lib; the
// page loads nothing from the network unless the user sets a tile URL.
//
// Hooks for the browser test: window.xylorMap is the Leaflet map; the tile
// layer of the map shown has the class xy-overlay, each of its tiles its
// z/x/y in data-tile; the body's data-overlay says "loaded" once its tiles
// in view are drawn ("error", or "none" when there is nothing to draw); the
// popup's values carry ids and data attributes with the numbers as the
// service sent them (data-lat/data-lon are the coordinates asked, 4
// decimals); data-series-date is the date of a series shown and
// data-playing "yes" while the series plays.
(function () {
  'use strict';

  const TILE_URL_KEY = 'xylor.tileUrl'; // localStorage: kept across visits
  const TOKEN_KEY = 'xylor.token'; // sessionStorage: gone with the tab
  const OVERLAY_OPACITY = 0.75;
  // How long an answer may take before the page gives up and offers a retry
  // (the page's address may set it: ?wait=SECONDS).
  const ANSWER_SECONDS = (() => {
    const wanted = Number(new URLSearchParams(location.search).get('wait'));
    return wanted > 0 ? wanted : 30;
  })();

  const ui = {
    model: document.getElementById('model-picker'),
    date: document.getElementById('date-picker'),
    mapPicker: document.getElementById('map-picker'),
    layerPicker: document.getElementById('layer-picker'),
    status: document.getElementById('status'),
    settings: document.getElementById('settings'),
    settingsButton: document.getElementById('settings-button'),
    settingsClose: document.getElementById('settings-close'),
    settingsMessage: document.getElementById('settings-message'),
    tileUrl: document.getElementById('tile-url'),
    token: document.getElementById('token'),
  };

  const state = {
    models: [],
    maps: [],
    overlay: null, // the tiles of the shown map's layer
    leaving: [], // tiles of the map shown before, kept until the new ones are drawn
    tiles: null, // L.TileLayer when a tile URL is set
    chart: null, // Chart of the open popup
    popup: null,
    place: null, // L.LatLng of the last click, asked again on a new date or model
    clicks: 0, // answers of an older click are dropped
    mapRequests: 0, // likewise for the map picker
    shownMap: null, // {id, model, date} of the map on screen
    series: [], // the service's series of maps: {id, model, dates: [{date, map}]}
    seriesShown: null, // {series, position} when the map on screen is a date of one
    playing: null, // the timer of the next date while a series plays
    layer: 'index', // the layer picked: kept from map to map, shown where a map has it
  };

  // ---- small helpers ---------------------------------------------------

  // h('td', {id: 'x', dataset: {index: '1'}}, 'text', child): a DOM element;
  // text goes in as text, never as markup.
  function h(tag, attributes, ...children) {
    const element = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes || {})) {
      if (key === 'dataset') {
        Object.assign(element.dataset, value);
      } else if (key === 'className') {
        element.className = value;
      } else {
        element.setAttribute(key, value);
      }
    }
    for (const child of children) {
      if (child !== null && child !== undefined) {
        element.append(child instanceof Node ? child : String(child));
      }
    }
    return element;
  }

  function formatNumber(value, decimals) {
    return typeof value === 'number' && Number.isFinite(value) ? value.toFixed(decimals) : '—';
  }

  function setStatus(text, isError) {
    ui.status.textContent = text;
    ui.status.title = text;
    ui.status.classList.toggle('error', Boolean(isError));
  }

  // ---- the service -----------------------------------------------------

  // A refusal of the service: its HTTP status and the JSON "detail".
  class ServiceError extends Error {
    constructor(status, detail) {
      super(detail);
      this.status = status;
    }
  }

  function authorization() {
    const token = sessionStorage.getItem(TOKEN_KEY);
    return token ? {Authorization: 'Bearer ' + token} : {};
  }

  // The answer to a request, read by `read` (json or blob) within
  // ANSWER_SECONDS: a service that hangs is reported, never waited on for ever.
  async function serviceFetch(path, read) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), ANSWER_SECONDS * 1000);
    const late = () =>
      new ServiceError(0, 'The service did not answer within ' + ANSWER_SECONDS + ' s.');
    try {
      let response;
      try {
        response = await fetch(path, {headers: authorization(), signal: controller.signal});
      } catch (error) {
        if (controller.signal.aborted) {
          throw late();
        }
        throw new ServiceError(0, 'The service cannot be reached (' + error.message + ').');
      }
      if (!response.ok) {
        await failure(response);
      }
      try {
        return await read(response);
      } catch (error) {
        throw controller.signal.aborted ? late() : error;
      }
    } finally {
      clearTimeout(timer);
    }
  }

  async function failure(response) {
    let detail = 'The service answered ' + response.status + ' ' + response.statusText + '.';
    try {
      const body = await response.json();
      if (body && typeof body.detail === 'string') {
        detail = body.detail;
      }
    } catch (error) {
      // Not JSON (a proxy's page): the status line says enough.
    }
    if (response.status === 401) {
      askForToken(detail);
    }
    throw new ServiceError(response.status, detail);
  }

  async function serviceJson(path) {
    return serviceFetch(path, (response) => response.json());
  }

  // Images go through fetch so they carry the token; a tile then shows a
  // blob URL of its own.
  async function imageUrl(path) {
    const blob = await serviceFetch(path, (response) => response.blob());
    return URL.createObjectURL(blob);
  }

  // The service's tiles of a map's layer (GET /v1/maps/{id}/tiles/...?layer=),
  // fetched like every other image so they carry the token.
  const ServiceTiles = L.TileLayer.extend({
    createTile(coords, done) {
      const tile = document.createElement('img');
      tile.alt = '';
      tile.dataset.tile = coords.z + '/' + coords.x + '/' + coords.y;
      imageUrl(this.getTileUrl(coords)).then(
        (url) => {
          tile.onload = () => {
            URL.revokeObjectURL(url);
            done(null, tile);
          };
          tile.onerror = () => {
            URL.revokeObjectURL(url);
            done(new Error('the tile is no picture'), tile);
          };
          tile.src = url;
        },
        (error) => done(error, tile)
      );
      return tile;
    },
  });

  // ---- the map ---------------------------------------------------------

  const map = L.map('map', {zoomControl: true, worldCopyJump: true}).setView([49.5, 15.5], 6);

  // On a phone the tool bar is a menu, and the zoom buttons sit low, clear
  // of the popups that open above a click.
  const phone = window.matchMedia('(max-width: 700px)');
  const toolbar = document.getElementById('toolbar');
  const menuButton = document.getElementById('menu-button');
  function fitPhone() {
    map.zoomControl.setPosition(phone.matches ? 'bottomright' : 'topleft');
    if (!phone.matches) {
      toolbar.classList.remove('open');
      menuButton.setAttribute('aria-expanded', 'false');
    }
  }
  phone.addEventListener('change', fitPhone);
  fitPhone();
  menuButton.addEventListener('click', () => {
    const open = toolbar.classList.toggle('open');
    menuButton.setAttribute('aria-expanded', String(open));
    map.invalidateSize();
  });
  window.xylorMap = map;
  L.control.scale({imperial: false, maxWidth: 160}).addTo(map);

  const CoordinatesControl = L.Control.extend({
    options: {position: 'bottomleft'},
    onAdd() {
      // Empty (and hidden by the style) while the pointer is off the map.
      const box = h('div', {className: 'xy-coordinates', id: 'xy-coordinates'});
      map.on('mousemove', (event) => {
        const at = event.latlng.wrap();
        box.textContent = at.lat.toFixed(4) + ', ' + at.lng.toFixed(4);
      });
      map.on('mouseout', () => {
        box.textContent = '';
      });
      return box;
    },
  });
  new CoordinatesControl().addTo(map);

  // Legend of the shown map: its colour stops as one gradient from the
  // legend's minimum to its maximum, and the no-data colour.
  const LegendControl = L.Control.extend({
    options: {position: 'bottomright'},
    onAdd() {
      this.box = h('div', {className: 'xy-legend', id: 'xy-legend'});
      this.box.hidden = true;
      L.DomEvent.disableClickPropagation(this.box);
      return this.box;
    },
    // year: a day layer's, whose values (days of that year) are shown as dates.
    show(legend, year) {
      this.box.replaceChildren();
      this.box.hidden = !legend;
      if (!legend) {
        return;
      }
      const min = Number(legend.min);
      const max = Number(legend.max);
      const span = max - min;
      const stops = (legend.stops || []).slice().sort((a, b) => a.value - b.value);
      const parts = stops.map((stop) => {
        const at = span > 0 ? ((stop.value - min) / span) * 100 : 0;
        return stop.color + ' ' + Math.min(100, Math.max(0, at)).toFixed(2) + '%';
      });
      const ramp = h('div', {className: 'xy-legend-ramp'});
      ramp.style.background =
        parts.length > 1
          ? 'linear-gradient(to right, ' + parts.join(', ') + ')'
          : (stops[0] || {}).color || '#fff';
      const decimals = span > 0 && span < 1 ? 2 : 1;
      const tick = (value) => (year ? dayDate(year, value) : formatNumber(value, decimals));
      this.box.append(
        h('div', {className: 'xy-legend-title'}, legend.title || ''),
        ramp,
        h(
          'div',
          {
            className: 'xy-legend-ticks',
            dataset: {min: String(legend.min), max: String(legend.max), dates: year ? 'yes' : ''},
          },
          h('span', {}, tick(min)),
          h('span', {}, tick((min + max) / 2)),
          h('span', {}, tick(max))
        )
      );
      if (legend.no_data_color) {
        const swatch = h('span', {className: 'xy-swatch'});
        swatch.style.background = legend.no_data_color;
        this.box.append(h('div', {className: 'xy-legend-nodata'}, swatch, 'no data'));
      }
    },
  });
  const legendControl = new LegendControl().addTo(map);

  // The dates of a series of maps: a slider over them and play / pause.
  const SeriesControl = L.Control.extend({
    options: {position: 'bottomleft'},
    onAdd() {
      this.play = h('button', {id: 'series-play', type: 'button', 'aria-pressed': 'false'}, 'Play');
      this.slider = h('input', {
        id: 'series-slider',
        type: 'range',
        min: '0',
        step: '1',
        'aria-label': 'Date of the series',
      });
      this.date = h('output', {id: 'series-date', for: 'series-slider'});
      this.title = h('div', {className: 'xy-series-title'});
      this.box = h(
        'div',
        {className: 'xy-series', id: 'series-bar'},
        this.title,
        h('div', {className: 'xy-series-row'}, this.play, this.slider, this.date)
      );
      this.box.hidden = true;
      L.DomEvent.disableClickPropagation(this.box);
      L.DomEvent.disableScrollPropagation(this.box);
      return this.box;
    },
  });
  const seriesControl = new SeriesControl().addTo(map);

  function applyTiles(url) {
    if (state.tiles) {
      map.removeLayer(state.tiles);
      state.tiles = null;
    }
    if (url) {
      state.tiles = L.tileLayer(url, {maxZoom: 19}).addTo(map);
      state.tiles.bringToBack();
    }
  }

  // ---- models, dates, maps ---------------------------------------------

  function currentModel() {
    return state.models.find((model) => model.name === ui.model.value) || null;
  }

  function findModel(name) {
    const wanted = String(name || '').toLowerCase();
    const found = state.models.find(
      (model) => model.loaded && model.name.toLowerCase() === wanted
    );
    return found || null;
  }

  // The date picker keeps within the model's weather: dates outside it have
  // no answer.
  function limitDates(wanted) {
    const model = currentModel();
    const first = model && model.weather ? model.weather.first : '';
    const last = model && model.weather ? model.weather.last : '';
    ui.date.min = first;
    ui.date.max = last;
    let date = wanted || ui.date.value || last;
    if (first && date < first) {
      date = first;
    }
    if (last && date > last) {
      date = last;
    }
    ui.date.value = date;
  }

  function fillModels() {
    ui.model.replaceChildren(
      ...state.models.map((model) => {
        const text = model.loaded ? model.name : model.name + ' (cannot load)';
        const option = h('option', {value: model.name}, text);
        option.disabled = !model.loaded;
        if (!model.loaded && model.error) {
          option.title = model.error;
        }
        return option;
      })
    );
    const usable = state.models.find((model) => model.loaded);
    ui.model.value = usable ? usable.name : '';
    ui.model.disabled = !usable;
  }

  function fillMaps() {
    ui.mapPicker.replaceChildren(
      ...state.maps.map((entry) => {
        // Date and model name a map unless two maps share them.
        const label = entry.date + ' · ' + entry.model;
        const shared = state.maps.some(
          (other) => other !== entry && other.date + ' · ' + other.model === label
        );
        let text = shared ? label + ' (' + entry.id + ')' : label;
        if (!entry.bounds) {
          text += ' (not placeable)';
        }
        const title = entry.bounds ? entry.id : entry.id + ': ' + (entry.error || 'no bounds');
        return h('option', {value: entry.id, title}, text);
      })
    );
    if (!state.maps.length) {
      ui.mapPicker.append(h('option', {value: ''}, 'no maps published'));
    }
    ui.mapPicker.disabled = !state.maps.length;
  }

  function fillLayers(layers, shown) {
    ui.layerPicker.replaceChildren(
      ...layers.map((layer) => h('option', {value: layer.id}, layer.title))
    );
    if (!layers.length) {
      ui.layerPicker.append(h('option', {value: 'index'}, 'index (G)'));
    }
    ui.layerPicker.value = shown;
    ui.layerPicker.disabled = layers.length < 2;
  }

  function dropLeaving() {
    for (const layer of state.leaving) {
      map.removeLayer(layer);
    }
    state.leaving = [];
  }

  // keep: the tiles on screen stay until the next map's are drawn, so a
  // series plays without blinking.
  function removeOverlay(keep) {
    state.shownMap = null;
    if (state.overlay) {
      L.DomUtil.removeClass(state.overlay.getContainer(), 'xy-overlay');
      state.leaving.push(state.overlay);
      state.overlay = null;
    }
    if (!keep) {
      dropLeaving();
    }
  }

  async function showMap(id) {
    const request = ++state.mapRequests;
    document.body.dataset.overlay = 'loading';
    const path = 'v1/maps/' + encodeURIComponent(id);
    const [details, layers] = await Promise.all([
      serviceJson(path),
      serviceJson(path + '/layers').catch(() => ({layers: []})),
    ]);
    if (request !== state.mapRequests) {
      return; // another map was chosen meanwhile
    }
    // The layer picked earlier where this map has it, else the index (an
    // outlook alone has none: its first layer).
    const listed = layers.layers || [];
    const layer =
      listed.find((l) => l.id === state.layer && l.kind !== 'index') ||
      (details.kind === 'outlook' ? listed[0] : undefined);
    const shown = layer ? await serviceJson(layer.details) : null;
    if (request !== state.mapRequests) {
      return;
    }
    fillLayers(listed, shown ? shown.layer : 'index');
    // A map belongs to a model and a date: ask clicks about those.
    const model = findModel(details.model);
    if (model) {
      ui.model.value = model.name;
    }
    limitDates(details.date);
    const before = state.shownMap && state.shownMap.bounds;
    removeOverlay(true);
    if (!details.bounds || !(shown || details.overlay)) {
      dropLeaving();
      legendControl.show(null);
      document.body.dataset.overlay = 'error';
      const reason = details.error || 'the service has no overlay picture of it.';
      setStatus('Map ' + details.id + ' cannot be shown: ' + reason, true);
      return;
    }

    const b = details.bounds;
    const bounds = L.latLngBounds([b.south, b.west], [b.north, b.east]);
    // Another date of a series or another layer keeps the view the user zoomed to.
    if (!before || !before.equals(bounds)) {
      map.fitBounds(bounds, {padding: [24, 24], animate: false});
    }
    const layerId = shown ? shown.layer : 'index';
    const tiles = new ServiceTiles(
      path + '/tiles/{z}/{x}/{y}.png?layer=' + encodeURIComponent(layerId),
      {
        opacity: OVERLAY_OPACITY,
        className: 'xy-overlay',
        bounds: bounds.pad(0.05),
        maxZoom: 19,
      }
    );
    let failed = false; // a tile of the batch in view could not be shown
    tiles.on('loading', () => {
      failed = false;
      if (state.overlay === tiles) {
        document.body.dataset.overlay = 'loading';
      }
    });
    tiles.on('load', () => {
      if (state.overlay === tiles) {
        dropLeaving();
        document.body.dataset.overlay = failed ? 'error' : 'loaded';
      }
    });
    tiles.on('tileerror', (event) => {
      failed = true;
      if (state.overlay === tiles) {
        dropLeaving();
        document.body.dataset.overlay = 'error';
        const why = event.error && event.error.message ? ': ' + event.error.message : '.';
        setStatus('The tiles of map ' + details.id + ' cannot be shown' + why, true);
      }
    });
    // Settled once the tiles in view are drawn (or failed, or gave way to
    // another map's): a series plays no faster than its dates are drawn.
    const drawn = new Promise((resolve) => {
      tiles.once('load tileerror remove', resolve);
    });
    state.overlay = tiles;
    tiles.addTo(map);
    if (!tiles.isLoading()) {
      // No tile of the map in view: nothing to wait for.
      dropLeaving();
      document.body.dataset.overlay = 'loaded';
    }
    state.shownMap = {id: details.id, model: details.model, date: details.date, bounds};
    showSeries(details.id);
    if (shown) {
      legendControl.show(shown.legend, shown.kind === 'day' ? shown.year : 0);
    } else {
      legendControl.show(details.legend);
    }
    document.body.dataset.layer = layerId;
    const cells = details.summary && details.summary.cells;
    const size = cells ? cells.toLocaleString('en') + ' cells. ' : '';
    setStatus(size + 'Click a place for its season.');
    if (tiles.isLoading()) {
      await drawn;
    }
  }

  async function start() {
    document.body.dataset.overlay = 'loading';
    setStatus('Loading…');
    try {
      const [models, maps] = await Promise.all([serviceJson('v1/models'), serviceJson('v1/maps')]);
      state.models = models.models || [];
      state.maps = maps.maps || [];
      state.series = maps.series || [];
      fillModels();
      fillMaps();
      // The latest map the service can place (the list is newest first).
      const latest = state.maps.find((entry) => entry.bounds) || state.maps[0];
      limitDates(latest ? latest.date : '');
      if (latest) {
        ui.mapPicker.value = latest.id;
        await showMap(latest.id);
      } else {
        document.body.dataset.overlay = 'none';
        setStatus('No maps are published. Click a place for its season.');
      }
    } catch (error) {
      document.body.dataset.overlay = 'error';
      setStatus(error.message, true);
    }
  }

  // ---- a place ---------------------------------------------------------

  // The short name a chart mark has room for.
  function stageMark(stage) {
    return stage.name === 'onset' ? 'onset' : 'G ' + stage.g;
  }

  // The stage table's words where it has them, with the G they stand for.
  function stageLabel(stage) {
    return stage.label ? stage.label + ' (' + stageMark(stage) + ')' : stageMark(stage);
  }

  // The map's own value at the clicked cell: what its colour shows.
  function mapCellRow(cell, mapId) {
    if (!mapId) {
      return null;
    }
    if (cell.status === 'rejected') {
      return h(
        'span',
        {id: 'xy-map-index', className: 'xy-muted', dataset: {index: ''}},
        cell.reason.message
      );
    }
    const value = cell.value.values.index;
    return h(
      'span',
      {id: 'xy-map-index', dataset: {index: value === null ? '' : String(value), map: mapId}},
      value === null ? 'no data' : formatNumber(value, 2),
      h('span', {className: 'xy-muted'}, ' (map ' + mapId + ', the colour shown)')
    );
  }

  // "2 Aug" of a day of the year (1: 1 January), rounded to a whole day.
  function dayDate(year, day) {
    const date = new Date(Date.UTC(year, 0, 1) + (Math.round(day) - 1) * 86400000);
    return shortDate(date.toISOString().slice(0, 10));
  }

  // "2 Aug" of an ISO date.
  function shortDate(iso) {
    const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
    return Number(iso.slice(8, 10)) + ' ' + months[Number(iso.slice(5, 7)) - 1];
  }

  // The stage steps still to come, as the outlook over the model's past years
  // gives them: median date, the 10th to 90th percentile range and how many
  // years reach the step.
  function outlookList(outlook) {
    if (!outlook) {
      return null;
    }
    if (outlook.error) {
      return h('span', {id: 'xy-outlook', className: 'xy-muted'}, outlook.error);
    }
    const years = outlook.analog_years.length;
    const next = outlook.stages.filter((stage) => stage.reached === null && stage.median !== null);
    if (next.length === 0) {
      return h('span', {id: 'xy-outlook', className: 'xy-muted'}, 'no further stage this season');
    }
    return h(
      'ul',
      {id: 'xy-outlook', className: 'xy-stages'},
      ...next.map((stage) => {
        const reach = Math.round(stage.share * years);
        return h(
          'li',
          {
            className: 'xy-outlook-stage',
            dataset: {
              g: String(stage.g),
              median: stage.median,
              p10: stage.p10,
              p90: stage.p90,
              years: String(reach),
              of: String(years),
            },
            title: stage.name || '',
          },
          'G ' + stage.g + ': ' + shortDate(stage.median) + ' (' + shortDate(stage.p10) +
            ' – ' + shortDate(stage.p90) + '), ' + reach + ' of ' + years + ' years'
        );
      })
    );
  }

  function placeTable(place, cell, mapId, fromCell, outlook) {
    const stages = place.stages || [];
    const beforeOnset = stages.length === 0;
    const index = h(
      'span',
      {id: 'xy-index', className: 'xy-value', dataset: {index: String(place.index)}},
      formatNumber(place.index, 2)
    );
    const indexDate = h(
      'span',
      {id: 'xy-index-date', dataset: {date: place.index_date || ''}},
      place.index_date || '—'
    );

    const stageList = beforeOnset
      ? h(
          'span',
          {id: 'xy-stages', className: 'xy-muted', dataset: {count: '0'}},
          'not swarmed yet'
        )
      : h(
          'ul',
          {id: 'xy-stages', className: 'xy-stage-list', dataset: {count: String(stages.length)}},
          ...stages.map((stage) =>
            h(
              'li',
              {
                className: 'xy-stage',
                dataset: {g: String(stage.g), name: stage.name, date: stage.date},
              },
              stage.date + '  ' + stageLabel(stage)
            )
          )
        );

    const prognosis = place.prognosis;
    const prognosisCell = prognosis
      ? h(
          'span',
          {id: 'xy-prognosis', dataset: {value: String(prognosis.value), date: prognosis.date}},
          formatNumber(prognosis.value, 2) + ' on ' + prognosis.date
        )
      : h(
          'span',
          {id: 'xy-prognosis', className: 'xy-muted', dataset: {value: '', date: ''}},
          'none'
        );

    const sources = {
      grid: 'from the model’s grid',
      given: 'as given',
      station: 'the station’s, off the grid',
      none: 'none known',
      map: 'of the map’s cell',
    };
    const known = typeof place.altitude === 'number';
    // The map cell's season runs at the altitude the map stored for it.
    const source = fromCell ? 'map' : place.altitude_source || '';
    const altitude = h(
      'span',
      {id: 'xy-altitude', dataset: {altitude: known ? String(place.altitude) : '', source}},
      known ? formatNumber(place.altitude, 0) + ' m (' + (sources[source] || source) + ')' : '—'
    );

    const row = (label, ...cells) => h('tr', {}, h('th', {}, label), h('td', {}, ...cells));
    return h(
      'table',
      {},
      row(beforeOnset ? 'Swarming index' : 'Index', index, ' on ', indexDate),
      row('Stages', stageList),
      row('Prognosis', prognosisCell),
      ...(outlook ? [row('Outlook', outlookList(outlook))] : []),
      row(
        'Terminated',
        h(
          'span',
          {id: 'xy-terminated', dataset: {terminated: String(place.terminated)}},
          place.terminated ? 'yes' : 'no'
        )
      ),
      row('Altitude', altitude),
      ...(source === 'station'
        ? [
            row(
              '',
              h(
                'span',
                {id: 'xy-off-grid', className: 'xy-warning'},
                'The place lies off the model’s elevation grid: the answer is for the ' +
                  'weather station’s altitude and may not fit the place.'
              )
            ),
          ]
        : []),
      ...(place.far_from_stations
        ? [
            row(
              '',
              h(
                'span',
                {
                  id: 'xy-far',
                  className: 'xy-warning',
                  dataset: {km: String(place.station_distance_km)},
                },
                'The place lies ' +
                  formatNumber(place.station_distance_km, 0) +
                  ' km from the model’s ' +
                  (place.station_region === 'station' ? 'weather station' : 'elevation grid') +
                  ': its weather may not fit the place.'
              )
            ),
          ]
        : []),
      ...(mapId && cell.status === 'fulfilled' && cell.value && !cell.value.season
        ? [
            row(
              '',
              h(
                'span',
                {id: 'xy-season-missing', className: 'xy-muted'},
                'Answered for the place, not the map’s cell: ' + cell.value.season_missing
              )
            ),
          ]
        : []),
      ...(mapId ? [row('Map', mapCellRow(cell, mapId))] : [])
    );
  }

  // Vertical lines at the stage dates and the asked date, labelled; drawn
  // over the index line.
  const markLines = {
    id: 'xyMarks',
    afterDatasetsDraw(chart, args, options) {
      const {ctx, chartArea, scales} = chart;
      ctx.save();
      ctx.font = '10px "DejaVu Sans", sans-serif';
      ctx.textBaseline = 'top';
      for (const mark of options.marks || []) {
        const i = chart.data.labels.indexOf(mark.date);
        if (i < 0) {
          continue;
        }
        const x = scales.x.getPixelForValue(i);
        ctx.strokeStyle = mark.color;
        ctx.fillStyle = mark.color;
        ctx.lineWidth = 1;
        ctx.setLineDash(mark.dash || []);
        ctx.beginPath();
        ctx.moveTo(x, chartArea.top);
        ctx.lineTo(x, chartArea.bottom);
        ctx.stroke();
        const width = ctx.measureText(mark.label).width;
        const right = x + 3 + width <= chartArea.right;
        ctx.textAlign = right ? 'left' : 'right';
        // Rows count down from the top; a negative row counts up from the bottom.
        const row = mark.row || 0;
        const y = row >= 0 ? chartArea.top + 2 + row * 11 : chartArea.bottom + row * 11 - 2;
        ctx.fillText(mark.label, right ? x + 3 : x - 3, y);
      }
      ctx.restore();
    },
  };

  // Each past year of the outlook as a thin grey line on from the date asked:
  // the index then, and the day that year's weather brings each step to come
  // (the outlook answers the steps' days by year, not whole curves).
  function outlookYears(outlook, labels, askedDate) {
    if (!outlook || outlook.error || !labels.includes(askedDate)) {
      return [];
    }
    const next = (outlook.stages || []).filter((stage) => stage.reached === null);
    return (outlook.analog_years || []).map((year) => ({
      label: String(year),
      data: [{x: askedDate, y: outlook.index}].concat(
        next
          .map((stage) => ({x: (stage.by_year || {})[String(year)], y: stage.g}))
          .filter((point) => point.x && labels.includes(point.x))
      ),
      borderColor: 'rgba(110, 120, 135, 0.5)',
      backgroundColor: 'rgba(110, 120, 135, 0.8)',
      borderWidth: 1,
      pointRadius: 2,
      tension: 0,
    }));
  }

  function drawSeason(canvas, season, askedDate, outlook) {
    const labels = season.dates || [];
    const stages = (season.stages || []).filter((stage) => labels.includes(stage.date));
    // Labels of neighbouring stages alternate between two rows.
    const marks = stages.map((stage, i) => ({
      date: stage.date,
      label: stageMark(stage),
      color: '#b42318',
      row: i % 2,
    }));
    // The outlook's median dates of the steps to come, dashed.
    for (const stage of (outlook && outlook.stages) || []) {
      if (stage.reached === null && stage.median !== null && labels.includes(stage.median)) {
        marks.push({
          date: stage.median,
          label: 'G ' + stage.g + '?',
          color: '#7b8794',
          dash: [4, 3],
          row: -2,
        });
      }
    }
    if (labels.includes(askedDate)) {
      const label = askedDate.slice(5);
      marks.push({date: askedDate, label, color: '#52606d', dash: [3, 3], row: -1});
    }
    return new Chart(canvas, {
      type: 'line',
      data: {
        labels,
        datasets: [
          {
            label: 'index',
            data: season.index,
            borderColor: '#2f6f9f',
            backgroundColor: 'rgba(47, 111, 159, 0.12)',
            fill: true,
            borderWidth: 1.5,
            pointRadius: 0,
            tension: 0,
          },
          {
            label: 'stage',
            data: stages.map((stage) => ({x: stage.date, y: stage.g})),
            showLine: false,
            pointStyle: 'rectRot',
            pointRadius: 4,
            borderColor: '#b42318',
            backgroundColor: '#b42318',
          },
          ...outlookYears(outlook, labels, askedDate),
        ],
      },
      options: {
        animation: false,
        responsive: true,
        maintainAspectRatio: false,
        interaction: {mode: 'nearest', intersect: false},
        plugins: {
          legend: {display: false},
          title: {display: true, text: 'Index of the season ' + season.year, font: {size: 12}},
          xyMarks: {marks},
        },
        scales: {
          x: {
            ticks: {
              maxTicksLimit: 7,
              maxRotation: 0,
              callback(value) {
                return String(this.getLabelForValue(value)).slice(5);
              },
            },
          },
          y: {title: {display: true, text: 'G'}},
        },
      },
      plugins: [markLines],
    });
  }

  function closeChart() {
    if (state.chart) {
      state.chart.destroy();
      state.chart = null;
    }
  }

  async function openPlace(latlng) {
    const click = ++state.clicks;
    const at = latlng.wrap();
    const lat = at.lat.toFixed(4);
    const lon = at.lng.toFixed(4);
    const model = ui.model.value;
    const date = ui.date.value;
    // The open popup of the same place asked again (another date of a
    // series playing, another model) keeps its answer, dimmed, until the new
    // one comes: no popup closes and opens at every date.
    const open = state.popup && state.popup.isOpen() ? state.popup.getContent() : null;
    const again = Boolean(open && state.place && open.dataset.lat === lat && open.dataset.lon === lon);
    state.place = at;

    const box = h(
      'div',
      {id: 'xy-popup', className: 'xy-popup', dataset: {lat, lon, date, model, state: 'loading'}},
      h('h3', {}, lat + ', ' + lon),
      h('p', {className: 'xy-muted'}, 'Asking the service…')
    );
    // The new content takes the old one's place once it is filled.
    let shown = false;
    const show = () => {
      if (!shown) {
        shown = true;
        closeChart();
        state.popup.setContent(box);
      }
    };
    if (again) {
      Object.assign(open.dataset, {date, model, state: 'loading'});
      open.classList.add('xy-stale');
    } else {
      closeChart();
      // Side by side, values and chart keep the popup low enough to leave the
      // map around it visible; a narrow window stacks them.
      const width = Math.min(680, map.getSize().x - 60);
      const minWidth = width >= 680 ? width : 300;
      state.popup = L.popup({minWidth, maxWidth: width, autoPanPadding: [16, 16]})
        .setLatLng([Number(lat), Number(lon)])
        .setContent(box)
        .openOn(map);
      shown = true;
    }

    const fail = (message) => {
      const retry = h('button', {id: 'xy-retry', type: 'button'}, 'Ask again');
      retry.addEventListener('click', () => openPlace(at));
      box.replaceChildren(
        h('h3', {}, lat + ', ' + lon),
        h('p', {id: 'xy-error', className: 'xy-error'}, message),
        retry
      );
      box.dataset.state = 'error';
      show();
      state.popup.update();
    };
    if (!model) {
      fail('No model can answer: the service has no model that loads.');
      return;
    }
    if (!date) {
      fail('Choose a date first.');
      return;
    }

    const base = 'v1/models/' + encodeURIComponent(model);
    const where = 'lat=' + lat + '&lon=' + lon;
    // The map on screen stores the value its colour shows: a click on it
    // asks for that cell too, so the popup shows what the colour means even
    // when the map was made on another elevation grid than the model's.
    const onScreen = state.shownMap;
    const onMap =
      onScreen && onScreen.date === date && onScreen.model.toLowerCase() === model.toLowerCase();
    const [place, cell] = await Promise.allSettled([
      serviceJson(base + '/location?' + where + '&date=' + date),
      onMap
        ? serviceJson('v1/maps/' + encodeURIComponent(onScreen.id) + '/cell?' + where)
        : Promise.resolve(null),
    ]);
    if (click !== state.clicks) {
      return; // a newer click owns the popup
    }
    // On a map, the season of the clicked cell (its place and stored
    // altitude, the map's model and date) is what its colour shows; the
    // chart is drawn for the same place and altitude.
    const fromCell =
      cell.status === 'fulfilled' && cell.value && cell.value.season ? cell.value.season : null;
    const seasonWhere = fromCell
      ? 'lat=' + fromCell.latitude + '&lon=' + fromCell.longitude + '&altitude=' + fromCell.altitude
      : where;
    const [season, outlookAnswer] = await Promise.allSettled([
      serviceJson(base + '/season?' + seasonWhere + '&year=' + date.slice(0, 4)),
      serviceJson(base + '/outlook?' + seasonWhere + '&date=' + date),
    ]);
    const outlook =
      outlookAnswer.status === 'fulfilled'
        ? outlookAnswer.value
        : {error: 'No outlook: ' + outlookAnswer.reason.message};
    if (click !== state.clicks) {
      return;
    }
    if (place.status === 'rejected' && !fromCell) {
      fail(place.reason.message);
      return;
    }
    const answer = fromCell || place.value;
    let canvas = null;
    let chartPart;
    if (season.status === 'fulfilled') {
      canvas = h('canvas', {id: 'xy-season-chart', 'aria-label': 'Index of the season'});
      chartPart = h('div', {className: 'xy-chart-box'}, canvas);
    } else {
      chartPart = h('p', {id: 'xy-season-error', className: 'xy-error'}, season.reason.message);
    }
    box.replaceChildren(
      h(
        'h3',
        {},
        lat + ', ' + lon,
        h('span', {className: 'xy-muted'}, answer.model + ', ' + answer.date)
      ),
      h(
        'div',
        {className: 'xy-popup-body'},
        placeTable(answer, cell, onMap && onScreen.id, fromCell !== null, outlook),
        chartPart
      )
    );
    show();
    state.popup.update();
    if (canvas) {
      state.chart = drawSeason(canvas, season.value, date, outlook);
      state.popup.update();
    }
    box.dataset.answer = fromCell ? 'cell' : 'place';
    box.dataset.state = 'ready';
  }

  map.on('click', (event) => openPlace(event.latlng));
  map.on('popupclose', (event) => {
    if (event.popup === state.popup) {
      closeChart();
      state.popup = null;
    }
  });

  // The overlay belongs to a model and a date: another choice shows that
  // model's map of that date, or says there is none, rather than leaving
  // colours on screen that belong to something else.
  async function followPickers() {
    const model = ui.model.value.toLowerCase();
    const date = ui.date.value;
    const shown = state.shownMap;
    if (shown && shown.model.toLowerCase() === model && shown.date === date) {
      return;
    }
    const match = state.maps.find(
      (entry) => entry.bounds && entry.model.toLowerCase() === model && entry.date === date
    );
    if (match) {
      ui.mapPicker.value = match.id;
      await showMap(match.id);
      return;
    }
    ++state.mapRequests; // a map on its way is no longer the one wanted
    removeOverlay();
    showSeries(null);
    legendControl.show(null);
    document.body.dataset.overlay = 'none';
    setStatus(
      'No map of ' + ui.model.value + ' for ' + date + '. Click a place for the model’s answer.'
    );
  }

  async function pickersChanged() {
    limitDates();
    try {
      await followPickers();
    } catch (error) {
      document.body.dataset.overlay = 'error';
      setStatus(error.message, true);
    }
    askAgain();
  }

  // Another model or date asks the open place again.
  function askAgain() {
    if (state.popup && state.place) {
      openPlace(state.place);
    }
  }

  ui.model.addEventListener('change', pickersChanged);
  ui.date.addEventListener('change', pickersChanged);
  ui.layerPicker.addEventListener('change', async () => {
    state.layer = ui.layerPicker.value;
    if (!state.shownMap) {
      return;
    }
    try {
      await showMap(state.shownMap.id);
    } catch (error) {
      document.body.dataset.overlay = 'error';
      setStatus(error.message, true);
    }
  });
  ui.mapPicker.addEventListener('change', async () => {
    try {
      await showMap(ui.mapPicker.value);
      askAgain();
    } catch (error) {
      document.body.dataset.overlay = 'error';
      setStatus(error.message, true);
    }
  });

  // ---- a series of maps ------------------------------------------------

  const PLAY_MILLISECONDS = 500; // about two dates a second

  // The slider follows the map on screen: shown for a date of a series,
  // hidden otherwise (and a series playing stops).
  function showSeries(mapId) {
    const entry = mapId ? state.maps.find((m) => m.id === mapId) : null;
    const series = entry && entry.series ? state.series.find((s) => s.id === entry.series) : null;
    const position = series ? series.dates.findIndex((d) => d.map === mapId) : -1;
    if (position < 0) {
      stopPlaying();
      state.seriesShown = null;
      seriesControl.box.hidden = true;
      delete document.body.dataset.seriesDate;
      return;
    }
    state.seriesShown = {series, position};
    const date = series.dates[position].date;
    seriesControl.box.hidden = false;
    seriesControl.title.textContent =
      'Series ' + series.id + ' · ' + (position + 1) + ' of ' + series.dates.length;
    seriesControl.slider.max = String(series.dates.length - 1);
    seriesControl.slider.value = String(position);
    seriesControl.date.textContent = date;
    document.body.dataset.seriesDate = date;
  }

  // The map of the series' date at position, and the open place asked again
  // for that date, so the popup tells what the colours show.
  async function showSeriesDate(position) {
    const shown = state.seriesShown;
    if (!shown || position < 0 || position >= shown.series.dates.length) {
      return;
    }
    const entry = shown.series.dates[position];
    ui.mapPicker.value = entry.map;
    ui.date.value = entry.date;
    await showMap(entry.map);
    askAgain();
  }

  function stopPlaying() {
    if (state.playing !== null) {
      clearTimeout(state.playing);
      state.playing = null;
    }
    seriesControl.play.textContent = 'Play';
    seriesControl.play.setAttribute('aria-pressed', 'false');
    delete document.body.dataset.playing;
  }

  // One date after the other; the next waits for the last to be on screen,
  // so a slow service slows the play rather than skipping dates.
  function startPlaying() {
    const shown = state.seriesShown;
    if (!shown || state.playing !== null) {
      return;
    }
    seriesControl.play.textContent = 'Pause';
    seriesControl.play.setAttribute('aria-pressed', 'true');
    document.body.dataset.playing = 'yes';
    const atEnd = shown.position >= shown.series.dates.length - 1;
    const step = async (position) => {
      const started = performance.now();
      try {
        await showSeriesDate(position);
      } catch (error) {
        stopPlaying();
        document.body.dataset.overlay = 'error';
        setStatus(error.message, true);
        return;
      }
      if (state.playing === null || !state.seriesShown) {
        return; // paused meanwhile
      }
      const next = state.seriesShown.position + 1;
      if (next >= state.seriesShown.series.dates.length) {
        stopPlaying();
        return;
      }
      const wait = Math.max(0, PLAY_MILLISECONDS - (performance.now() - started));
      state.playing = setTimeout(() => step(next), wait);
    };
    // From the first date again when the last is shown.
    state.playing = setTimeout(
      () => step(atEnd ? 0 : shown.position + 1),
      atEnd ? 0 : PLAY_MILLISECONDS
    );
  }

  seriesControl.play.addEventListener('click', () => {
    if (state.playing !== null) {
      stopPlaying();
    } else {
      startPlaying();
    }
  });
  seriesControl.slider.addEventListener('input', async () => {
    stopPlaying();
    try {
      await showSeriesDate(Number(seriesControl.slider.value));
    } catch (error) {
      document.body.dataset.overlay = 'error';
      setStatus(error.message, true);
    }
  });

  // ---- settings --------------------------------------------------------

  function showSettings(visible) {
    ui.settings.hidden = !visible;
    ui.settingsButton.setAttribute('aria-expanded', String(visible));
    if (visible) {
      ui.tileUrl.value = localStorage.getItem(TILE_URL_KEY) || '';
      ui.token.value = sessionStorage.getItem(TOKEN_KEY) || '';
    }
  }

  function askForToken(detail) {
    showSettings(true);
    ui.settingsMessage.textContent = detail + ' Enter the access token and apply.';
    ui.token.focus();
  }

  ui.settingsButton.addEventListener('click', () => showSettings(ui.settings.hidden));

  // ---- help --------------------------------------------------------------

  const help = document.getElementById('help');
  const helpButton = document.getElementById('help-button');
  function showHelp(visible) {
    help.hidden = !visible;
    helpButton.setAttribute('aria-expanded', String(visible));
  }
  helpButton.addEventListener('click', () => showHelp(help.hidden));
  document.getElementById('help-close').addEventListener('click', () => showHelp(false));
  help.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      showHelp(false);
    }
  });
  ui.settingsClose.addEventListener('click', () => showSettings(false));
  ui.settings.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      showSettings(false);
    }
  });
  ui.settings.addEventListener('submit', (event) => {
    event.preventDefault();
    const tileUrl = ui.tileUrl.value.trim();
    if (tileUrl) {
      localStorage.setItem(TILE_URL_KEY, tileUrl);
    } else {
      localStorage.removeItem(TILE_URL_KEY);
    }
    applyTiles(tileUrl || state.serviceTiles);
    const token = ui.token.value.trim();
    const tokenChanged = token !== (sessionStorage.getItem(TOKEN_KEY) || '');
    if (token) {
      sessionStorage.setItem(TOKEN_KEY, token);
    } else {
      sessionStorage.removeItem(TOKEN_KEY);
    }
    ui.settingsMessage.textContent = '';
    showSettings(false);
    if (tokenChanged) {
      start();
    }
  });

  // The base map: the one set in this browser, else the service's (--tiles).
  state.serviceTiles = '';
  applyTiles(localStorage.getItem(TILE_URL_KEY) || '');
  fetch('page.json')
    .then((response) => (response.ok ? response.json() : {}))
    .then((page) => {
      state.serviceTiles = (page && page.tiles) || '';
      ui.tileUrl.placeholder = state.serviceTiles || ui.tileUrl.placeholder;
      if (!localStorage.getItem(TILE_URL_KEY) && state.serviceTiles) {
        applyTiles(state.serviceTiles);
      }
    })
    .catch(() => {}); // an older service: no base map of its own
  start();
})();
